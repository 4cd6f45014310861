#include "monitor_server/pairing_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include "base/os_error.h"
#include "base/token.h"

namespace hl::monitor_server {

std::string new_pairing_key() { return base::random_token(16); }

bool is_pairing_key(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

namespace {

// Writes the key to a fresh 0600 file beside `path` and renames it into
// place, so a crash never leaves a half-written key. Throws
// std::runtime_error naming the file and the system's reason.
void store_key(const std::filesystem::path& path, const std::string& key) {
    std::filesystem::path temp = path;
    temp += ".tmp";
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + temp.string() + ": " + base::os_error_text(errno));
    std::string line = key + "\n";
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string problem = "cannot write " + temp.string() + ": " + base::os_error_text(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            throw std::runtime_error(problem);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::string problem = "cannot write " + temp.string() + ": " + base::os_error_text(errno);
        ::unlink(temp.c_str());
        throw std::runtime_error(problem);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        std::string problem = "cannot rename " + temp.string() + " to " + path.string() + ": " + base::os_error_text(errno);
        ::unlink(temp.c_str());
        throw std::runtime_error(problem);
    }
}

}  // namespace

LoadedKey load_or_create_pairing_key(const std::filesystem::path& path) {
    std::string stored;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) std::getline(in, stored);
    }
    if (is_pairing_key(stored)) {
        // A key that others can read would let them watch; tighten it quietly.
        ::chmod(path.c_str(), 0600);
        return {stored, {}};
    }
    LoadedKey out{new_pairing_key(), {}};
    try {
        store_key(path, out.key);
    } catch (const std::exception& e) {
        // Not a failure of the start: the phone pairs with this key until the next run.
        out.problem = e.what();
    }
    return out;
}

std::string replace_pairing_key(const std::filesystem::path& path) {
    std::string key = new_pairing_key();
    store_key(path, key);
    return key;
}

}  // namespace hl::monitor_server
