#pragma once
// Typed command arguments, decoded from the call's JSON object before a
// command body runs. Decoding follows the command's declared signature so a
// malformed call never reaches the body.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/parsed.h"

namespace hl::bridge {

enum class ArgType { Text, Integer, Number, U16, Boolean, Bytes, TextList, Object };

// A JSON object argument, kept as its minified text: the body that owns its
// shape parses and checks it, so the bridge does not learn every settings type.
struct JsonText {
    std::string text;
};

struct ArgDeclaration {
    std::string_view name;
    ArgType type;
};

using ArgValue = std::variant<std::string, std::int64_t, double, std::uint16_t, bool,
                              std::string /*bytes*/, std::vector<std::string>, JsonText>;

// Decoded arguments of one call, owned, so an async body can take them to a
// worker thread after the parser's buffer is reused.
class Args {
public:
    const std::string& text(std::string_view name) const;
    std::int64_t integer(std::string_view name) const;
    double number(std::string_view name) const;
    std::uint16_t u16(std::string_view name) const;
    bool boolean(std::string_view name) const;
    const std::string& bytes(std::string_view name) const;  // raw bytes
    const std::vector<std::string>& texts(std::string_view name) const;
    const std::string& object_json(std::string_view name) const;  // minified JSON text

    void add(std::string_view name, ArgValue value) { values_.emplace_back(std::string(name), std::move(value)); }

private:
    const ArgValue& find(std::string_view name) const;
    std::vector<std::pair<std::string, ArgValue>> values_;
};

// The largest byte array a call may carry. Media pieces, frames and photos are
// far smaller; beyond this a call is a fault, refused before any allocation
// grows with it.
inline constexpr std::size_t kMaxByteArray = 64u << 20;

// Decodes a byte array of at most `limit` elements. simdjson's element count
// saturates at 16,777,215, so the count is only a hint; the bytes are what
// the iteration finds.
base::Parsed<std::string> decode_bytes(simdjson::dom::array array, std::size_t limit);

// Decodes one value of the given type; a refusal's reason is the decoder's
// text (what follows "…`cmd`: ").
base::Parsed<ArgValue> decode_value(simdjson::dom::element element, ArgType type);

// Decodes every declared argument in order from `object`. The first missing or
// undecodable argument is refused with the call's whole failure text.
base::Parsed<Args> decode_args(std::string_view command, const std::vector<ArgDeclaration>& declarations,
                               simdjson::dom::object object);

}  // namespace hl::bridge
