/*
 * Parses minisign key and signature texts and checks a package's bytes against them. Both parsers
 * split the text into lines, decode the Base64 ones and copy fixed byte ranges into arrays.
 * verify_file wraps an input stream as a chunk reader for verify_stream, which does the checking
 * in a fixed order: parse the signature, compare key ids, read the bytes, check the file
 * signature, then the global one. The parsers report a refusal as a reason in base::Parsed;
 * verify_stream turns it into an exception.
 */
#include "updater/minisign.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/base64.h"

namespace hl::updater::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Splits on "\n", dropping one trailing "\r" per line (files written on Windows).
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, so the caller's buffer must outlive them. A final newline adds
    // no empty line: "a\r\nb\n" gives "a" and "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// `sig` must point at 64 bytes. False stands for a mismatch and for a failed OpenSSL setup alike,
// so a check that could not run refuses the package.
bool ed25519_verify(const PublicKey& key, const unsigned char* sig, const unsigned char* msg, size_t len) {
    PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()),
                 EVP_PKEY_free);
    if (!pkey) return false;
    MdCtxPtr ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 hashes internally. OpenSSL offers it only as
    // a one-shot call, which is why the message has to be in memory as a whole.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), sig, 64, msg, len) == 1;
}

}  // namespace

std::string key_id_hex(const std::array<unsigned char, 8>& id) {
    std::string hex;
    char buf[3];
    // Going from the last byte to the first prints the little-endian number: the bytes 01 02
    // followed by six zeros give "0000000000000201", shortened to "201" below.
    for (int i = 7; i >= 0; --i) {
        std::snprintf(buf, sizeof buf, "%02X", id[i]);
        hex += buf;
    }
    // minisign formats the number with PRIX64, unpadded.
    const auto first = hex.find_first_not_of('0');
    return first == std::string::npos ? "0" : hex.substr(first);
}

base::Parsed<PublicKey> parse_public_key(std::string_view file_text) {
    using Result = base::Parsed<PublicKey>;
    PublicKey out;
    auto lines = lines_of(file_text);
    if (lines.size() < 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted)
        return Result::refused("the public key is not a minisign public key");
    std::string raw;
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key; the exact size keeps the copies
    // below within both buffers.
    if (!base::base64_decode(lines[1], raw) || raw.size() != 42) return Result::refused("the public key is not a minisign public key");
    if (raw.substr(0, 2) != "Ed") return Result::refused("the public key is not an Ed25519 minisign key");
    std::copy(raw.begin() + 2, raw.begin() + 10, out.key_id.begin());
    std::copy(raw.begin() + 10, raw.end(), out.key.begin());
    return Result::ok(out);
}

base::Parsed<Signature> parse_signature(std::string_view file_text) {
    using Result = base::Parsed<Signature>;
    Signature out;
    auto lines = lines_of(file_text);
    if (lines.size() < 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
        lines[2].substr(0, kTrusted.size()) != kTrusted)
        return Result::refused("the signature is not a minisign signature");
    std::string raw;
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
    if (!base::base64_decode(lines[1], raw) || raw.size() != 74) return Result::refused("the signature is not a minisign signature");
    if (raw.substr(0, 2) == "ED") out.prehashed = true;
    else if (raw.substr(0, 2) == "Ed") out.prehashed = false;
    else return Result::refused("the signature uses an unknown algorithm");
    std::copy(raw.begin() + 2, raw.begin() + 10, out.key_id.begin());
    std::copy(raw.begin() + 10, raw.end(), out.signature.begin());
    // The text must stay exactly as it was signed, because verify_stream feeds it to the global
    // signature check.
    out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    std::string global;
    if (!base::base64_decode(lines[3], global) || global.size() != 64) return Result::refused("the signature is not a minisign signature");
    std::copy(global.begin(), global.end(), out.global_signature.begin());
    return Result::ok(out);
}

void verify_file(const std::filesystem::path& file, std::string_view signature_text, const PublicKey& key) {
    std::ifstream in(file, std::ios::binary);
    // Control does not pass this block: verify_stream throws for a bad signature text or another
    // key, and otherwise at its first call of the reader.
    if (!in) {
        // The signature's own faults come first, as for a readable file.
        verify_stream([](char*, std::size_t) -> std::size_t { throw std::runtime_error("cannot read the downloaded package"); },
                      signature_text, key);
    }
    verify_stream(
        [&in](char* buf, std::size_t size) -> std::size_t {
            in.read(buf, static_cast<std::streamsize>(size));
            if (in.bad()) throw std::runtime_error("cannot read the downloaded package");
            // The last read comes up short and sets the stream's fail state, yet gcount still
            // reports the bytes it got. The read after that yields 0, which ends the caller's
            // loop.
            return static_cast<std::size_t>(in.gcount());
        },
        signature_text, key);
}

void verify_stream(const ChunkReader& read, std::string_view signature_text, const PublicKey& key) {
    auto parsed = parse_signature(signature_text);
    if (!parsed) throw std::runtime_error(parsed.reason());
    const Signature& sig = parsed.value();
    // Comparing the ids first gives a clearer message than a failed signature, and spares reading
    // the package.
    if (sig.key_id != key.key_id)
        throw std::runtime_error("the package was signed with another key (" + key_id_hex(sig.key_id) + ", expected " +
                                 key_id_hex(key.key_id) + ")");

    // Holds what was signed: the 64-byte digest for a prehashed signature, else the whole file, so
    // memory then grows with the package.
    std::vector<unsigned char> message;
    std::vector<char> buf(1 << 16);
    if (sig.prehashed) {
        MdCtxPtr md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        if (!md || EVP_DigestInit_ex(md.get(), EVP_blake2b512(), nullptr) != 1)
            throw std::runtime_error("BLAKE2b-512 is unavailable");
        while (std::size_t n = read(buf.data(), buf.size())) EVP_DigestUpdate(md.get(), buf.data(), n);
        message.resize(64);
        unsigned int len = 0;
        EVP_DigestFinal_ex(md.get(), message.data(), &len);
        message.resize(len);
    } else {
        while (std::size_t n = read(buf.data(), buf.size())) message.insert(message.end(), buf.data(), buf.data() + n);
    }
    if (!ed25519_verify(key, sig.signature.data(), message.data(), message.size()))
        throw std::runtime_error("the package's signature does not match it");

    // The trusted comment (file name, time) is covered by the global signature.
    std::vector<unsigned char> global_msg(sig.signature.begin(), sig.signature.end());
    // The order, signature bytes first and comment second, is part of what was signed; swapped, a
    // genuine signature would fail.
    global_msg.insert(global_msg.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (!ed25519_verify(key, sig.global_signature.data(), global_msg.data(), global_msg.size()))
        throw std::runtime_error("the signature's trusted comment has been altered");
}

}  // namespace hl::updater::minisign
