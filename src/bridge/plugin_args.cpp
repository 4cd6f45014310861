/*
 * Checks a platform call's JSON arguments against the command's declared list and gives bodies
 * typed access to them. refuse_plugin_args() runs first and reports a mismatch as text; the
 * readers below repeat the test for their own key and throw the same wording.
 */
#include "bridge/plugin_args.h"

#include <stdexcept>

namespace hl::bridge {

namespace {

bool fits(const nlohmann::json& v, PluginArgType type) {
    switch (type) {
        case PluginArgType::Text: return v.is_string();
        case PluginArgType::Boolean: return v.is_boolean();
        // True for signed and unsigned integers, but not for 1.0, which is held as a
        // floating-point number.
        case PluginArgType::Integer: return v.is_number_integer();
        case PluginArgType::Array: return v.is_array();
        case PluginArgType::Object: return v.is_object();
        case PluginArgType::TextList:
            if (!v.is_array()) return false;
            for (const auto& e : v)
                if (!e.is_string()) return false;
            return true;
    }
    return false;
}

std::string refusal(std::string_view name) { return "missing or invalid `" + std::string(name) + "`"; }

}  // namespace

std::optional<std::string> refuse_plugin_args(const nlohmann::json& args, const PluginArgs& declared) {
    for (const auto& arg : declared) {
        // Arguments that are not an object count as having every key absent, so they are refused
        // only if something required is declared.
        auto it = args.is_object() ? args.find(arg.name) : args.end();
        bool absent = it == args.end() || it->is_null();
        // An optional argument may be absent or null, but one that is present with the wrong type
        // is still refused.
        if (absent ? arg.required : !fits(*it, arg.type)) return refusal(arg.name);
    }
    return std::nullopt;
}

// Returns a reference into `args`, so it must not be kept longer than that document. Null is
// refused like any other non-string.
const std::string& text_arg(const nlohmann::json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) throw std::invalid_argument(refusal(key));
    return it->get_ref<const std::string&>();
}

bool flag_arg(const nlohmann::json& args, const char* key, bool fallback) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) throw std::invalid_argument(refusal(key));
    return it->get<bool>();
}

std::string optional_text_arg(const nlohmann::json& args, const char* key, const std::string& fallback) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return fallback;
    if (!it->is_string()) throw std::invalid_argument(refusal(key));
    return it->get<std::string>();
}

}  // namespace hl::bridge
