/*
 * Turns the last part of a request path into an open descriptor and a content type.
 * `release_file_name` decodes and vets the name, and `open_release_file` relies on that: it checks
 * the kind of file, not whether the name holds a slash.
 */
#include "release_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vendor {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::optional<std::string> release_file_name(std::string_view encoded) {
    std::string name;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '%') {
            // Both digits must be present: in "bad%2" the "%" is at 3 and the size is 5, so 3 + 2
            // >= 5 refuses it.
            if (i + 2 >= encoded.size()) return std::nullopt;
            int hi = hex_value(encoded[i + 1]), lo = hex_value(encoded[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so "%2F" (2 * 16 + 15 = 47, a slash) is refused like a plain one.
        // Decoding runs once: "%252F" becomes the text "%2F".
        if (c == '/' || c == '\\' || c == '\0') return std::nullopt;
        name.push_back(c);
    }
    // A leading "." covers ".", ".." and hidden files such as a stray ".git".
    if (name.empty() || name.front() == '.') return std::nullopt;
    return name;
}

int open_release_file(const std::filesystem::path& dir, const std::string& name) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return -1;
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here before fstat could
    // reject it.
    int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    ::close(dfd);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Regular file confirmed: reads may block as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The caller now owns the descriptor and has to close it.
    return fd;
}

std::string_view release_content_type(std::string_view name) {
    if (ends_with(name, ".json")) return "application/json";
    if (ends_with(name, ".minisig") || ends_with(name, ".sig")) return "text/plain; charset=utf-8";
    if (ends_with(name, ".tar.gz") || ends_with(name, ".tgz")) return "application/gzip";
    if (ends_with(name, ".deb")) return "application/vnd.debian.binary-package";
    return "application/octet-stream";
}

}  // namespace vendor
