#include "monitor_server/pairing_key.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "base/file_io.h"
#include "base/token.h"

namespace hl::monitor_server {

std::string new_pairing_key() { return base::random_token(16); }

bool is_pairing_key(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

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
        // A fresh 0600 file renamed into place: a crash never leaves half a key.
        base::replace_file(path, out.key + "\n", 0600);
    } catch (const std::exception& e) {
        // Not a failure of the start: the phone pairs with this key until the next run.
        out.problem = e.what();
    }
    return out;
}

std::string replace_pairing_key(const std::filesystem::path& path) {
    std::string key = new_pairing_key();
    base::replace_file(path, key + "\n", 0600);
    return key;
}

}  // namespace hl::monitor_server
