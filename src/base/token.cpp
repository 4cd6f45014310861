/*
 * Draws random bytes from OpenSSL and spells each as two lowercase hex digits, so 16 bytes give 32
 * characters; throws when OpenSSL cannot deliver.
 */
#include "base/token.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace hl::base {

std::string random_token(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) throw std::runtime_error("no random source");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

}  // namespace hl::base
