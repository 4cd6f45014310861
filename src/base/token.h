#pragma once
#include <string>

namespace hl::base {
// A fresh random token: `bytes` random bytes from the OS CSPRNG, as hex.
std::string random_token(std::size_t bytes = 16);
}  // namespace hl::base
