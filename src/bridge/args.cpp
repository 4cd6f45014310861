/*
 * Turns a call's JSON object into typed, owned values, or into the text that says why it was
 * refused. decode_args() walks the declarations and hands each value to decode_value(), which
 * checks the JSON type and range and leaves byte arrays to decode_bytes(). Refusals travel back as
 * Parsed reasons, and decode_args() puts the argument and command names in front. The variant
 * index chosen in decode_value() must agree with the one the matching Args getter reads.
 */
#include "bridge/args.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace hl::bridge {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

std::string number_text(double d) {
    // Shortest text that reads back to the same double, as JSON writers print it.
    char buf[32];
    // Tries ever more significant digits until the text reads back equal; 17 are enough for any
    // finite double. 0.1 stops at the first try.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    std::string s = buf;
    // A whole number such as 3 becomes "3.0", so it still reads as floating point. The "n" in the
    // search leaves "nan" and "inf" as they are.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        // Only quotes and backslashes are escaped; control characters go into the message
        // unchanged.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// How an unexpected JSON value is described in a refusal.
std::string describe(element e) {
    switch (e.type()) {
        case element_type::NULL_VALUE: return "null";
        case element_type::BOOL: return std::string("boolean `") + (bool(e.get_bool()) ? "true" : "false") + "`";
        case element_type::INT64: return "integer `" + std::to_string(int64_t(e.get_int64())) + "`";
        case element_type::UINT64: return "integer `" + std::to_string(uint64_t(e.get_uint64())) + "`";
        case element_type::DOUBLE: return "floating point `" + number_text(double(e.get_double())) + "`";
        case element_type::STRING: return "string " + quoted(std::string_view(e.get_string()));
        case element_type::ARRAY: return "sequence";
        case element_type::OBJECT: return "map";
#if SIMDJSON_VERSION_MAJOR >= 3
        default: return "value";
#endif
    }
    return "value";
}

// The wording for the type a declaration asks for. A new ArgType needs a case here, in
// decode_value() and a getter in Args.
const char* expected(ArgType t) {
    switch (t) {
        case ArgType::Text: return "a string";
        case ArgType::Integer: return "i64";
        case ArgType::Number: return "f64";
        case ArgType::U16: return "u16";
        case ArgType::Boolean: return "a boolean";
        case ArgType::Bytes: return "a sequence";
        case ArgType::TextList: return "a sequence";
        case ArgType::Object: return "a map";
    }
    return "a value";
}

// Used when the JSON kind is wrong, as with a string where a number belongs. invalid_value() is
// for the right kind out of range, e.g. "invalid value: integer `300`, expected u8".
std::string invalid_type(element e, const char* what) { return "invalid type: " + describe(e) + ", expected " + what; }
std::string invalid_value(element e, const char* what) { return "invalid value: " + describe(e) + ", expected " + what; }

}  // namespace

base::Parsed<std::string> decode_bytes(simdjson::dom::array arr, std::size_t limit) {
    using Refused = base::Parsed<std::string>;
    std::string bytes;
    // A hint only: it saturates for large arrays, so never size writes by it.
    bytes.reserve(std::min<std::size_t>(arr.size(), limit));
    for (element item : arr) {
        // Tested before the element is added, so an array of exactly `limit` bytes passes and one
        // more element is refused.
        if (bytes.size() == limit)
            return Refused::refused("invalid length: more than " + std::to_string(limit) + " elements, expected at most " +
                                    std::to_string(limit) + " bytes");
        // Hot loop for big buffers: one type check and one range check per byte.
        if (item.type() == element_type::INT64) {
            // The type was checked just above, so the unchecked read cannot meet another kind of
            // value.
            int64_t v = item.get_int64().value_unsafe();
            if (v >= 0 && v <= 255) {
                bytes.push_back(static_cast<char>(v));
                continue;
            }
            return Refused::refused(invalid_value(item, "u8"));
        }
        // simdjson reports UINT64 only for integers too large for int64, so this one is far
        // outside a byte: a wrong value, not a wrong type.
        if (item.type() == element_type::UINT64) return Refused::refused(invalid_value(item, "u8"));
        return Refused::refused(invalid_type(item, "u8"));
    }
    return Refused::ok(std::move(bytes));
}

// The values are built by index because std::string stands in the variant twice, as text (0) and
// as bytes (5), and building by type would be ambiguous.
base::Parsed<ArgValue> decode_value(element e, ArgType type) {
    using Result = base::Parsed<ArgValue>;
    const auto t = e.type();
    switch (type) {
        case ArgType::Text:
            if (t == element_type::STRING) return Result::ok(ArgValue(std::in_place_index<0>, std::string(std::string_view(e.get_string()))));
            return Result::refused(invalid_type(e, expected(type)));
        case ArgType::Integer:
            if (t == element_type::INT64) return Result::ok(ArgValue(std::in_place_index<1>, int64_t(e.get_int64())));
            // An integer above the int64 maximum is still an integer, so the refusal names the
            // value rather than the type.
            if (t == element_type::UINT64) return Result::refused(invalid_value(e, "i64"));
            return Result::refused(invalid_type(e, expected(type)));
        case ArgType::Number:
            if (t == element_type::DOUBLE) return Result::ok(ArgValue(std::in_place_index<2>, double(e.get_double())));
            // Whole numbers are accepted too, since JSON writers may print 2.0 as 2. Beyond 2^53
            // the conversion may round.
            if (t == element_type::INT64) return Result::ok(ArgValue(std::in_place_index<2>, double(int64_t(e.get_int64()))));
            if (t == element_type::UINT64) return Result::ok(ArgValue(std::in_place_index<2>, double(uint64_t(e.get_uint64()))));
            return Result::refused(invalid_type(e, expected(type)));
        case ArgType::U16:
            if (t == element_type::INT64 || t == element_type::UINT64) {
                // The range is checked before narrowing, otherwise 65536 would wrap to 0. 65535
                // passes; -1 and 65536 are refused.
                bool in_range = t == element_type::INT64 ? (int64_t(e.get_int64()) >= 0 && int64_t(e.get_int64()) <= 65535)
                                                         : uint64_t(e.get_uint64()) <= 65535;
                if (in_range) return Result::ok(ArgValue(std::in_place_index<3>, uint16_t(int64_t(e.get_int64()))));
                return Result::refused(invalid_value(e, "u16"));
            }
            return Result::refused(invalid_type(e, expected(type)));
        case ArgType::Boolean:
            if (t == element_type::BOOL) return Result::ok(ArgValue(std::in_place_index<4>, bool(e.get_bool())));
            return Result::refused(invalid_type(e, expected(type)));
        case ArgType::Bytes: {
            if (t != element_type::ARRAY) return Result::refused(invalid_type(e, expected(type)));
            auto bytes = decode_bytes(e.get_array(), kMaxByteArray);
            if (!bytes) return Result::refused(bytes.reason());
            return Result::ok(ArgValue(std::in_place_index<5>, std::move(bytes.value())));
        }
        case ArgType::TextList: {
            if (t != element_type::ARRAY) return Result::refused(invalid_type(e, expected(type)));
            std::vector<std::string> list;
            for (element item : e.get_array()) {
                // One item that is not a string refuses the whole list; an empty array gives an
                // empty list.
                if (item.type() != element_type::STRING) return Result::refused(invalid_type(item, "a string"));
                list.emplace_back(std::string_view(item.get_string()));
            }
            return Result::ok(ArgValue(std::in_place_index<6>, std::move(list)));
        }
        case ArgType::Object:
            if (t != element_type::OBJECT) return Result::refused(invalid_type(e, expected(type)));
            // minify() writes a new string, so the value does not depend on the parser's buffer.
            return Result::ok(ArgValue(std::in_place_index<7>, JsonText{simdjson::minify(e)}));
    }
    // Reached only when `type` holds a value outside the enumerators.
    return Result::refused("unknown argument type");
}

// Only declared names are looked up, so extra keys in the object are ignored. A key that is
// present but null is not missing; it goes to decode_value() and is refused there as a wrong type.
base::Parsed<Args> decode_args(std::string_view command, const std::vector<ArgDeclaration>& declarations,
                               simdjson::dom::object object) {
    Args args;
    for (const auto& declaration : declarations) {
        std::string reason;
        element value;
        auto err = object.at_key(declaration.name).get(value);
        if (err) {
            reason = "command " + std::string(command) + " missing required key " + std::string(declaration.name);
        } else if (auto decoded = decode_value(value, declaration.type)) {
            args.add(declaration.name, std::move(decoded.value()));
            continue;
        } else {
            // Copied out because `decoded` ends with the if statement, while the refusal below is
            // shared with the missing-key case.
            reason = decoded.reason();
        }
        return base::Parsed<Args>::refused("invalid args `" + std::string(declaration.name) + "` for command `" +
                                           std::string(command) + "`: " + reason);
    }
    return base::Parsed<Args>::ok(std::move(args));
}

// A linear search by name. A miss means the body asked for something its declaration lacks, a
// programming error, hence logic_error rather than a refusal.
const ArgValue& Args::find(std::string_view name) const {
    for (const auto& [n, v] : values_)
        if (n == name) return v;
    throw std::logic_error("argument not declared: " + std::string(name));
}

// Each getter must fit the declared type: std::get throws std::bad_variant_access on another
// index, so text() on a Bytes argument fails although both hold a std::string. Returned references
// point into this Args and last no longer than it does.
const std::string& Args::text(std::string_view n) const { return std::get<0>(find(n)); }
std::int64_t Args::integer(std::string_view n) const { return std::get<1>(find(n)); }
double Args::number(std::string_view n) const { return std::get<2>(find(n)); }
std::uint16_t Args::u16(std::string_view n) const { return std::get<3>(find(n)); }
bool Args::boolean(std::string_view n) const { return std::get<4>(find(n)); }
const std::string& Args::bytes(std::string_view n) const { return std::get<5>(find(n)); }
const std::vector<std::string>& Args::texts(std::string_view n) const { return std::get<6>(find(n)); }
const std::string& Args::object_json(std::string_view n) const { return std::get<7>(find(n)).text; }

}  // namespace hl::bridge
