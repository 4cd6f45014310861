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
    std::string home;
    std::string tmpdir;
};

// The application data directory D: `data_dir` when set, else
// $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>. The database
// and the media folders share it. Throws std::runtime_error with the
// resolver's description when no home is known.
std::filesystem::path app_data_dir(std::string_view identifier, const DesktopDirs& dirs);

// The system temporary directory ($TMPDIR, else /tmp), without a trailing slash.
std::filesystem::path temp_dir(const DesktopDirs& dirs);

// Whether `path`, with every link resolved, lies inside `root` (also resolved).
// A path that does not exist yet is judged by its nearest existing parent.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace hl::platform
