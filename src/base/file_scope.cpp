/*
 * Judges paths by resolving them against the real file system and comparing the result with the
 * data and temporary folders, then with what the user picked in a dialog. inside(), readable() and
 * writable_once() return the path as the caller spelled it, and they end in refuse() when nothing
 * allows it. The picked_to_ methods fill the two records that readable() and writable_once()
 * consult, so a pick must be recorded before the request that relies on it. One mutex guards both
 * records.
 */
#include "base/file_scope.h"

#include <stdexcept>

namespace hl::base {

namespace fs = std::filesystem;

// Climbs to the deepest ancestor that exists, resolves that and puts the missing names back. For
// /data/a/new/x.txt with only /data/a present, x.txt and then new are set aside before /data/a is
// resolved.
fs::path resolved_path(const fs::path& path) {
    std::error_code ec;
    fs::path existing = fs::absolute(path, ec);
    if (ec) return {};
    fs::path rest;
    // symlink_status does not follow links, so a dangling link counts as existing and canonical()
    // then fails on it, which gives the empty result.
    while (!fs::exists(fs::symlink_status(existing, ec))) {
        // The file system root is its own parent; without this test the climb would never end.
        if (existing == existing.parent_path()) return {};
        rest = existing.filename() / rest;
        existing = existing.parent_path();
    }
    fs::path canonical = fs::canonical(existing, ec);
    if (ec) return {};
    // Joining an empty rest would add a trailing separator, and the result would no longer equal
    // the plain folder path.
    return rest.empty() ? canonical : (canonical / rest).lexically_normal();
}

bool is_below_any(const fs::path& path, const std::vector<fs::path>& roots) {
    if (!path.is_absolute()) return false;
    const fs::path p = resolved_path(path);
    if (p.empty()) return false;
    for (const auto& root : roots) {
        const fs::path r = resolved_path(root);
        if (r.empty()) continue;
        const fs::path rel = p.lexically_relative(r);
        // The comparison goes by whole path components. Under the root /data, /data/a gives "a"
        // and passes, /data gives ".", and /database gives "../database", so both of those fail.
        if (!rel.empty() && rel != "." && *rel.begin() != ".." && !rel.is_absolute()) return true;
    }
    return false;
}

FileScope::FileScope(fs::path data_dir, fs::path temp_dir) : data_dir_(std::move(data_dir)), temp_dir_(std::move(temp_dir)) {}

void FileScope::refuse(std::string_view path) const {
    const std::string text(path);
    if (!fs::path(text).is_absolute()) throw std::runtime_error("forbidden path: " + text + " (not an absolute path)");
    const fs::path r = resolved_path(text);
    if (!r.empty() && (r == resolved_path(data_dir_) || r == resolved_path(temp_dir_)))
        throw std::runtime_error("forbidden path: " + text + " (a whole folder of the app's, not a file in it)");
    throw std::runtime_error("forbidden path: " + text + " (outside the app's data and temporary folders)");
}

fs::path FileScope::inside(std::string_view path) const {
    fs::path p{std::string(path)};
    // The NUL test comes first because system calls stop at a NUL and would judge a shorter path.
    if (path.find('\0') != std::string_view::npos || !is_below_any(p, {data_dir_, temp_dir_})) refuse(path);
    return p;
}

fs::path FileScope::readable(std::string_view path) const {
    fs::path p{std::string(path)};
    if (path.find('\0') == std::string_view::npos && p.is_absolute()) {
        if (is_below_any(p, {data_dir_, temp_dir_})) return p;
        // Resolved before the lock is taken, so slow disk work does not hold up other threads.
        // Another spelling of a picked file still matches, since both sides are resolved.
        const fs::path r = resolved_path(p);
        std::lock_guard lock(mutex_);
        if (!r.empty() && opened_.count(r)) return p;
    }
    refuse(path);
}

fs::path FileScope::writable_once(std::string_view path) {
    fs::path p{std::string(path)};
    if (path.find('\0') == std::string_view::npos && p.is_absolute()) {
        if (is_below_any(p, {data_dir_, temp_dir_})) return p;
        std::lock_guard lock(mutex_);
        // Unlike opened_, this matches the dialog's exact text. Two picks of one path allow two
        // writes, and the entry goes when the count reaches zero.
        if (auto it = saves_left_.find(std::string(path)); it != saves_left_.end()) {
            if (--it->second == 0) saves_left_.erase(it);
            return p;
        }
    }
    refuse(path);
}

void FileScope::picked_to_open(std::string_view path) {
    fs::path p{std::string(path)};
    if (!p.is_absolute()) return;
    const fs::path r = resolved_path(p);
    if (r.empty()) return;
    std::lock_guard lock(mutex_);
    opened_.insert(r);
}

void FileScope::picked_to_save(std::string_view path) {
    if (!fs::path(std::string(path)).is_absolute()) return;
    std::lock_guard lock(mutex_);
    ++saves_left_[std::string(path)];
}

}  // namespace hl::base
