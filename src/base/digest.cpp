/*
 * Hashes with OpenSSL's one-shot call and encodes the raw digest bytes, not their hex form.
 */
#include "base/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace hl::base {

std::string sha256_base64(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    // 32 digest bytes need 4 * (34 / 3) = 44 characters; the NUL that EVP_EncodeBlock appends
    // falls on the string's own terminator.
    std::string out(4 * ((length + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(length));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace hl::base
