#pragma once
// Where the page's file work may reach: strictly below the data directory or
// the app's own temporary folder, and besides those the files the user picked
// in a file dialog. Every path the page hands the core (the file service, the
// media file and tool commands, the media server) is judged here, so there is
// one rule and one refusal text.
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace hl::base {

// `path` with its existing part resolved (links and "..") and the rest, which
// does not exist yet, normalized; empty when it cannot be resolved, e.g. a
// link whose target is missing (a write would follow it anywhere).
std::filesystem::path resolved_path(const std::filesystem::path& path);

// Whether `path` is absolute and, resolved, lies strictly below one of
// `roots` (also resolved): a root is not inside itself, so no command can
// remove or replace a whole scope.
bool is_below_any(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots);

class FileScope {
public:
    FileScope(std::filesystem::path data_dir, std::filesystem::path temp_dir);

    const std::filesystem::path& data_dir() const { return data_dir_; }
    const std::filesystem::path& temp_dir() const { return temp_dir_; }

    // `path` itself when it lies below the data or the temporary folder;
    // throws std::runtime_error ("forbidden path: PATH (why)") otherwise.
    std::filesystem::path inside(std::string_view path) const;
    // inside(), or a file the user picked in the open dialog (an import's
    // recording is read by several runs, so a pick is kept).
    std::filesystem::path readable(std::string_view path) const;
    // inside(), or exactly the path the user picked in the save dialog, taken
    // once: the export it was picked for writes it, and nothing after it.
    std::filesystem::path writable_once(std::string_view path);

    // What the dialogs answered.
    void picked_to_open(std::string_view path);
    void picked_to_save(std::string_view path);

private:
    [[noreturn]] void refuse(std::string_view path) const;

    std::filesystem::path data_dir_, temp_dir_;
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> opened_;   // resolved
    std::map<std::string, int> saves_left_;    // as the dialog answered them
};

}  // namespace hl::base
