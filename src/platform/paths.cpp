#include "platform/paths.h"

#include <cstdlib>
#include <stdexcept>

namespace hl::platform {

namespace fs = std::filesystem;

fs::path app_data_dir(std::string_view identifier) {
    if (const char* d = std::getenv("HOUNDLOG_DATA_DIR"); d && *d) return fs::path(d);
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x && fs::path(x).is_absolute())
        return fs::path(x) / identifier;
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local" / "share" / identifier;
    throw std::runtime_error("unknown path: could not resolve the application data directory (no HOME)");
}

fs::path temp_dir() {
    if (const char* t = std::getenv("TMPDIR"); t && *t) {
        std::string s = t;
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
