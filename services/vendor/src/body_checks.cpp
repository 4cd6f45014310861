/*
 * Turns a posted body into either a filled struct or a sentence saying why it was refused. Both
 * checks take the same path: parse the body into one JSON object, refuse unknown members, read the
 * fields through a Reader, then test the rules on their values. A Reader keeps the first reason it
 * meets, so several fields can be read in a row and the refusal tested once. The optionals those
 * reads return may be dereferenced only after that test.
 */
#include "body_checks.h"

#include <nlohmann/json.hpp>
#include <initializer_list>

namespace vendor {

using nlohmann::json;

// Counts the bytes that don't have the form 10xxxxxx, which in UTF-8 only continue a character:
// "é" is C3 A9 and counts as 1.
std::size_t character_count(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

namespace {

// A refusal while reading one body; the first one found is reported.
struct Reader {
    // Only a reference, so the parsed document must outlive the Reader.
    const json& object;
    std::string_view where;  // "" for the top level, "metadata." inside it
    std::string refusal;

    // Sets `refusal` directly, without the first-one-wins test in fail(), so it belongs before any
    // field is read. Inside metadata, a stray member `line` is reported as `metadata.line`.
    bool only_members(std::initializer_list<std::string_view> allowed) {
        for (const auto& [key, value] : object.items()) {
            bool known = false;
            for (auto a : allowed) known = known || key == a;
            if (!known) {
                refusal = "unexpected member `" + std::string(where) + key + "`";
                return false;
            }
        }
        return true;
    }

    // A required string of at most `max` characters; `non_empty` refuses "".
    std::optional<std::string> text(const char* key, std::size_t max, bool non_empty = true) {
        auto it = object.find(key);
        if (it == object.end()) return fail(std::string("missing member `") + std::string(where) + key + "`");
        return text_of(*it, key, max, non_empty);
    }

    // An optional string: absent is fine, present must hold.
    bool optional_text(const char* key, std::size_t max, std::optional<std::string>& out) {
        auto it = object.find(key);
        if (it == object.end()) return true;
        // A member that is present but null or "" is refused, not treated as absent. `out` is then
        // empty and the reason is in `refusal`, which is what the callers test.
        out = text_of(*it, key, max, true);
        return out.has_value();
    }

    std::optional<std::string> text_of(const json& v, const char* key, std::size_t max, bool non_empty) {
        std::string name = std::string(where) + key;
        // The type comes first because get_ref throws when the value isn't a string.
        if (!v.is_string()) return fail("`" + name + "` must be a string");
        const auto& s = v.get_ref<const std::string&>();
        if (non_empty && s.empty()) return fail("`" + name + "` must not be empty");
        // The limit itself is allowed: with a maximum of 64, 64 characters pass and 65 are
        // refused.
        if (character_count(s) > max)
            return fail("`" + name + "` is longer than " + std::to_string(max) + " characters");
        return s;
    }

    // Returns nullopt so that a reader can record the reason and leave in one statement.
    std::nullopt_t fail(std::string why) {
        if (refusal.empty()) refusal = std::move(why);
        return std::nullopt;
    }
};

// Parses the body as one JSON object, or says why not.
std::optional<json> parse_object(std::string_view body, std::string& refusal) {
    // With exceptions off, a syntax error gives a discarded value. It is tested before the object
    // check, so that broken text and valid JSON such as [1] get different reasons.
    json v = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded()) {
        refusal = "body is not valid JSON";
        return std::nullopt;
    }
    if (!v.is_object()) {
        refusal = "body must be a JSON object";
        return std::nullopt;
    }
    return v;
}

bool one_of(const std::string& s, std::initializer_list<std::string_view> values) {
    for (auto v : values)
        if (s == v) return true;
    return false;
}

bool looks_like_email(const std::string& s) {
    auto at = s.find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= s.size() || s.find('@', at + 1) != std::string::npos)
        return false;
    for (unsigned char c : s)
        if (c <= ' ' || c == 0x7F) return false;
    auto dot = s.find('.', at + 2);
    return dot != std::string::npos && dot + 1 < s.size();
}

}  // namespace

Checked<TelemetryReport> check_telemetry(std::string_view body) {
    Checked<TelemetryReport> out;
    auto v = parse_object(body, out.refusal);
    if (!v) return out;
    Reader r{*v, "", {}};
    if (!r.only_members({"event", "app_version", "os", "arch", "metadata"})) return {std::nullopt, r.refusal};
    TelemetryReport t;
    // All four are read before the one test below; for an empty object, the missing `event` is
    // what gets reported.
    auto event = r.text("event", kShortTextMax);
    auto version = r.text("app_version", kShortTextMax);
    auto os = r.text("os", kShortTextMax);
    auto arch = r.text("arch", kShortTextMax);
    if (!r.refusal.empty()) return {std::nullopt, r.refusal};
    if (!one_of(*event, {"launch", "crash"})) return {std::nullopt, "`event` must be \"launch\" or \"crash\""};
    t.event = *event;
    t.app_version = *version;
    t.os = *os;
    t.arch = *arch;

    auto metadata = v->find("metadata");
    // The event decides about metadata: a launch must not have the member at all, even as null,
    // and a crash must have it as an object.
    if (t.event == "launch") {
        if (metadata != v->end()) return {std::nullopt, "a launch report carries no `metadata`"};
        return {std::move(t), {}};
    }
    if (metadata == v->end()) return {std::nullopt, "a crash report needs `metadata`"};
    if (!metadata->is_object()) return {std::nullopt, "`metadata` must be an object"};
    Reader m{*metadata, "metadata.", {}};
    if (!m.only_members({"error", "stack"})) return {std::nullopt, m.refusal};
    // An error without a message is still worth a row; the page sends "" then.
    t.error = m.text("error", kCrashErrorMax, /*non_empty=*/false);
    m.optional_text("stack", kCrashStackMax, t.stack);
    if (!m.refusal.empty()) return {std::nullopt, m.refusal};
    return {std::move(t), {}};
}

Checked<FeedbackEntry> check_feedback(std::string_view body) {
    Checked<FeedbackEntry> out;
    auto v = parse_object(body, out.refusal);
    if (!v) return out;
    Reader r{*v, "", {}};
    if (!r.only_members({"category", "description", "email", "version", "os"})) return {std::nullopt, r.refusal};
    FeedbackEntry f;
    auto category = r.text("category", kShortTextMax);
    auto description = r.text("description", kDescriptionMax);
    auto version = r.text("version", kShortTextMax);
    auto os = r.text("os", kShortTextMax);
    r.optional_text("email", kEmailMax, f.email);
    if (!r.refusal.empty()) return {std::nullopt, r.refusal};
    if (!one_of(*category, {"bug", "feature", "general"}))
        return {std::nullopt, "`category` must be \"bug\", \"feature\" or \"general\""};
    // text() refuses only "", so a description made up of spaces, tabs and line breaks has to be
    // caught here.
    if (description->find_first_not_of(" \t\r\n") == std::string::npos)
        return {std::nullopt, "`description` must not be blank"};
    // An absent email leaves the optional empty and skips this test.
    if (f.email && !looks_like_email(*f.email)) return {std::nullopt, "`email` is not an e-mail address"};
    f.category = *category;
    f.description = *description;
    f.version = *version;
    f.os = *os;
    return {std::move(f), {}};
}

}  // namespace vendor
