#include "window/render_policy.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace hl::window {

bool has_gpu_render_node(const std::filesystem::path& dri) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
    }
    return false;
}

void settle_toolkit_gl(const std::filesystem::path& dri) {
    if (!has_gpu_render_node(dri)) ::setenv("GDK_GL", "disable", 0);
}

}  // namespace hl::window
