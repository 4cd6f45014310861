#pragma once
// Standard Base64 (RFC 4648, with padding): release keys and signatures, the
// camera pictures alerts carry, and encoded words in mail-style headers.
#include <string>
#include <string_view>

namespace hl::base {

// False on any character outside the alphabet, a length that is not a
// multiple of four, or data after the padding.
bool base64_decode(std::string_view text, std::string& out);
std::string base64_encode(std::string_view bytes);

}  // namespace hl::base
