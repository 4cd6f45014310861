/*
 * Reads a regular file through one descriptor while hashing the bytes it hands out. A pass starts
 * with rewind, goes on through read and ends in finish_pass, which reads what is left and returns
 * the digest; the offset and the hash context move together. The constructor starts the first
 * pass.
 */
#include "updater/package_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace hl::updater {

PackageFile::PackageFile(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = fd_ < 0 ? errno : EINVAL;
        // A throwing constructor runs no destructor, so the descriptor is closed here, after errno
        // has been saved.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        throw std::runtime_error("cannot read the downloaded package " + path.string() + ": " + std::strerror(err));
    }
    rewind();
}

PackageFile::~PackageFile() {
    if (fd_ >= 0) ::close(fd_);
}

void PackageFile::rewind() {
    offset_ = 0;
    sha_.reset(EVP_MD_CTX_new());
    if (!sha_ || EVP_DigestInit_ex(sha_.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 is unavailable");
}

std::size_t PackageFile::read(char* buf, std::size_t size) {
    for (;;) {
        // pread takes the position from offset_, so resetting that field is enough to start over.
        ssize_t n = ::pread(fd_, buf, size, static_cast<off_t>(offset_));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::string("cannot read the downloaded package: ") + std::strerror(errno));
        offset_ += n;
        EVP_DigestUpdate(sha_.get(), buf, static_cast<std::size_t>(n));
        return static_cast<std::size_t>(n);
    }
}

std::string PackageFile::finish_pass() {
    std::vector<char> buf(1 << 16);
    while (read(buf.data(), buf.size()) > 0) {
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // This ends the hash context: call rewind before reading again.
    EVP_DigestFinal_ex(sha_.get(), digest, &len);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

}  // namespace hl::updater
