#pragma once
// Minisign public keys and signatures (Ed25519), verified with OpenSSL.
//
// A public-key file has two lines: "untrusted comment: ..." and the Base64 of
// "Ed" + key id (8 bytes) + Ed25519 key (32 bytes). A signature file has four:
// an untrusted comment, the Base64 of algorithm ("Ed" signs the file itself,
// "ED" signs its BLAKE2b-512 digest) + key id + signature (64 bytes), a
// "trusted comment: ..." line, and the Base64 global signature over the
// signature bytes followed by the trusted comment's text.
#include <array>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/parsed.h"

namespace hl::updater::minisign {

struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED": the file's BLAKE2b-512 digest was signed
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;  // without the "trusted comment: " prefix
    std::array<unsigned char, 64> global_signature{};
};

// Each parser answers the value, or the reason the text is refused.
base::Parsed<PublicKey> parse_public_key(std::string_view file_text);
base::Parsed<Signature> parse_signature(std::string_view file_text);

// The key id as minisign prints it: the id read as a little-endian number, in
// upper-case hex without leading zeros (so 14 to 16 digits as a rule).
std::string key_id_hex(const std::array<unsigned char, 8>& id);

// Checks `file` against the signature text and the key: returns when both
// the file signature and the global signature verify, else throws
// std::runtime_error with why not.
void verify_file(const std::filesystem::path& file, std::string_view signature_text, const PublicKey& key);

// The same over bytes `read` hands out (up to `size` into `buf`, 0 at the
// end), so a caller that keeps the file open checks exactly what it reads.
using ChunkReader = std::function<std::size_t(char* buf, std::size_t size)>;
void verify_stream(const ChunkReader& read, std::string_view signature_text, const PublicKey& key);

}  // namespace hl::updater::minisign
