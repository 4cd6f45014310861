#pragma once
// A downloaded update package, opened once: the signature is checked and the
// package unpacked from this one descriptor, never by opening its name again,
// so a file put in its place after the check is never read. The bytes read
// are hashed (SHA-256) each time through, so a package rewritten in place
// between the check and the unpack shows as a different digest.
#include <openssl/evp.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace hl::updater {

class PackageFile {
public:
    // Opens `path` for reading, refusing a link; throws std::runtime_error.
    explicit PackageFile(const std::filesystem::path& path);
    ~PackageFile();
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Starts a pass over the bytes from the beginning.
    void rewind();
    // Up to `size` bytes of the pass, added to its digest; 0 at the end.
    // Throws std::runtime_error when the system refuses the read.
    std::size_t read(char* buf, std::size_t size);
    // The rest of the pass, then its SHA-256 in lower-case hex.
    std::string finish_pass();

private:
    std::filesystem::path path_;
    int fd_ = -1;
    long long offset_ = 0;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha_{nullptr, EVP_MD_CTX_free};
};

}  // namespace hl::updater
