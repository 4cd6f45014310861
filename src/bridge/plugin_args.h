#pragma once
// Arguments of platform commands. They arrive as free-form JSON objects, so
// each command declares a small table of what it reads; the dispatcher checks
// a call against it before the body runs, as it decodes the declared
// commands' arguments, and a body then reads only values of the declared
// types (no JSON library exception reaches the page).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hl::bridge {

enum class PluginArgType { Text, Boolean, Integer, Array, TextList, Object };

struct PluginArgDeclaration {
    std::string_view name;
    PluginArgType type;
    // An optional argument may be absent or null; the body then takes its default.
    bool required = true;
};

using PluginArgs = std::vector<PluginArgDeclaration>;

// "missing or invalid `NAME`" for the first declared argument the call lacks
// or carries with another type; nothing when every one fits.
std::optional<std::string> refuse_plugin_args(const nlohmann::json& args, const PluginArgs& declared);

// The string under `key`; throws std::invalid_argument("missing or invalid
// `KEY`") when it is absent or not a string.
const std::string& text_arg(const nlohmann::json& args, const char* key);

// An optional argument of a checked call: `fallback` when absent or null.
bool flag_arg(const nlohmann::json& args, const char* key, bool fallback = false);
std::string optional_text_arg(const nlohmann::json& args, const char* key, const std::string& fallback = {});

}  // namespace hl::bridge
