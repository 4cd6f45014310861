#include "platform/paths.h"

#include <stdexcept>

namespace hl::platform {

namespace fs = std::filesystem;

fs::path app_data_dir(std::string_view identifier, const DesktopDirs& dirs) {
    if (!dirs.data_dir.empty()) return fs::path(dirs.data_dir);
    if (!dirs.xdg_data_home.empty() && fs::path(dirs.xdg_data_home).is_absolute())
        return fs::path(dirs.xdg_data_home) / identifier;
    if (!dirs.home.empty()) return fs::path(dirs.home) / ".local" / "share" / identifier;
    throw std::runtime_error("unknown path: could not resolve the application data directory (no HOME)");
}

fs::path temp_dir(const DesktopDirs& dirs) {
    if (!dirs.tmpdir.empty()) {
        std::string s = dirs.tmpdir;
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return fs::path(s);
    }
    return fs::path("/tmp");
}

namespace {
fs::path resolve_existing_prefix(const fs::path& p) {
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    if (ec) return {};
    fs::path existing = absolute;
    fs::path rest;
    while (!existing.empty() && !fs::exists(fs::symlink_status(existing, ec))) {
        rest = existing.filename() / rest;
        if (existing == existing.parent_path()) break;
        existing = existing.parent_path();
    }
    fs::path canonical = fs::canonical(existing, ec);
    if (ec) return {};
    return (canonical / rest).lexically_normal();
}
}  // namespace

bool is_within(const fs::path& path, const fs::path& root) {
    fs::path p = resolve_existing_prefix(path);
    fs::path r = resolve_existing_prefix(root);
    if (p.empty() || r.empty()) return false;
    auto rel = p.lexically_relative(r);
    if (rel.empty()) return false;
    auto first = *rel.begin();
    return first != ".." && !rel.is_absolute();
}

}  // namespace hl::platform
