#pragma once
// Arguments of platform commands, which arrive as free-form JSON objects
// rather than through a declared signature.
#include <nlohmann/json.hpp>
#include <string>

namespace hl::bridge {

// The string under `key`; throws std::invalid_argument("missing or invalid
// `KEY`") when it is absent or not a string.
const std::string& text_arg(const nlohmann::json& args, const char* key);

}  // namespace hl::bridge
