/*
 * Chooses the application's folders from environment values passed in by the caller, then creates
 * the ones that need special permissions. The choosing functions only build paths and do not touch
 * the file system. Creation is left to prepare_data_dir and the PrivateTempDir constructor, which
 * throw when the folder cannot be made.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "base/os_error.h"

namespace hl::platform {

namespace fs = std::filesystem;

fs::path app_data_dir(std::string_view identifier, const DesktopDirs& dirs) {
    if (!dirs.data_dir.empty()) return fs::path(dirs.data_dir);
    // A relative value counts as unset and falls through to the home folder. Unlike data_dir
    // above, which is used as it stands, this base gets the identifier appended.
    if (!dirs.xdg_data_home.empty() && fs::path(dirs.xdg_data_home).is_absolute())
        return fs::path(dirs.xdg_data_home) / identifier;
    if (!dirs.home.empty()) return fs::path(dirs.home) / ".local" / "share" / identifier;
    throw std::runtime_error("unknown path: could not resolve the application data directory (no HOME)");
}

fs::path app_cache_dir(std::string_view identifier, const DesktopDirs& dirs) {
    if (!dirs.xdg_cache_home.empty() && fs::path(dirs.xdg_cache_home).is_absolute())
        return fs::path(dirs.xdg_cache_home) / identifier;
    if (!dirs.home.empty()) return fs::path(dirs.home) / ".cache" / identifier;
    // No home is an answer here, not an error, so callers must check for an empty path.
    return {};
}

fs::path temp_dir(const DesktopDirs& dirs) {
    if (!dirs.tmpdir.empty()) {
        // The loop keeps one character, so "/tmp//" becomes "/tmp" while "/" stays "/".
        std::string s = dirs.tmpdir;
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return fs::path(s);
    }
    return fs::path("/tmp");
}

void prepare_data_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + base::os_error_text(ec));
    // A folder on a file system without modes (a FAT stick) still serves.
    fs::permissions(dir, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, ec);
    if (ec) std::fprintf(stderr, "cannot make %s private: %s\n", dir.c_str(), base::os_error_text(ec).c_str());
}

PrivateTempDir::PrivateTempDir(const fs::path& parent) {
    // mkdtemp overwrites the six X in place, so the pattern must be a writable string, and path_
    // is taken from it only after success.
    std::string pattern = (parent / ("houndlog-" + std::to_string(::getuid()) + "-XXXXXX")).string();
    // mkdtemp makes the folder 0700 whatever the umask.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder in " + parent.string() + ": " +
                                 base::os_error_text(errno));
    path_ = pattern;
}

PrivateTempDir::~PrivateTempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace hl::platform
