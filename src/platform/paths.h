#pragma once
// Where the application keeps its files.
#include <filesystem>
#include <string>
#include <string_view>

namespace hl::platform {

// What the environment says about folders, as start-up read it (empty: unset).
struct DesktopDirs {
    std::string data_dir;  // HOUNDLOG_DATA_DIR: tests give every run its own
    std::string xdg_data_home;
    std::string xdg_cache_home;
    std::string home;
    std::string tmpdir;
};

// The application data directory D: `data_dir` when set, else
// $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>. The database
// and the media folders share it. Throws std::runtime_error with the
// resolver's description when no home is known.
std::filesystem::path app_data_dir(std::string_view identifier, const DesktopDirs& dirs);

// Where the app keeps what it can fetch again (update downloads), outside D
// and so outside the page's file scope: $XDG_CACHE_HOME/<identifier>, else
// ~/.cache/<identifier>; empty when no home is known.
std::filesystem::path app_cache_dir(std::string_view identifier, const DesktopDirs& dirs);

// The system temporary directory ($TMPDIR, else /tmp), without a trailing
// slash: where the app's own temporary folder is made.
std::filesystem::path temp_dir(const DesktopDirs& dirs);

// Creates D and its missing parents, and takes group and other access off D
// itself (an older version made it 0755): recordings and the database are
// the owner's alone (a file system that refuses modes gets a line on
// standard error). Throws std::runtime_error ("cannot create D: why").
void prepare_data_dir(const std::filesystem::path& dir);

// The app's own temporary folder, `parent`/houndlog-<uid>-XXXXXX, mode 0700:
// the page's temporary scope, so other accounts neither read what is staged
// there nor plant files for it. Removed with everything in it when the
// object goes (a process killed outright leaves it to the system's cleaner).
class PrivateTempDir {
public:
    // Throws std::runtime_error ("cannot create a temporary folder in PARENT: why").
    explicit PrivateTempDir(const std::filesystem::path& parent);
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace hl::platform
