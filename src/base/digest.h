#pragma once
#include <string>
#include <string_view>

namespace hl::base {
// The SHA-256 digest of `bytes` in base64, as a Content-Security-Policy
// source names an inline script or stylesheet ('sha256-…').
std::string sha256_base64(std::string_view bytes);
}  // namespace hl::base
