/*
 * Supplies the data directory that the layout's paths start from, and splits the extension off a
 * path.
 */
#include "media/layout.h"

#include <stdexcept>

namespace hl::media {

fs::path Layout::data_dir() const {
    if (!data_dir_.empty()) return data_dir_;
    throw std::runtime_error("the application data directory could not be resolved");
}

std::optional<std::string> extension_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    // "a.tar.gz" gives "gz", while "photo." gives an empty string, not nullopt; letter case is
    // kept.
    return std::string(name.substr(dot + 1));
}

}  // namespace hl::media
