/*
 * Looks in the DRM folder for a render node and, when there is none, switches GDK's GL off through
 * the environment and loads the software driver ahead of EGL. Each step scans the folder itself
 * and neither needs the other to have run.
 */
#include "window/render_policy.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace hl::window {

bool has_gpu_render_node(const std::filesystem::path& dri) {
    std::error_code ec;
    // A missing or unreadable folder sets ec and counts as no GPU. A name like renderD128 matches,
    // card0 does not.
    for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
    }
    return false;
}

void settle_toolkit_gl(const std::filesystem::path& dri) {
    if (!has_gpu_render_node(dri)) ::setenv("GDK_GL", "disable", 0);
}

bool preopen_software_gl(const std::filesystem::path& dri, const std::filesystem::path& driver) {
    if (!kDeepBindUsable || has_gpu_render_node(dri) || std::getenv("LIBGL_DRIVERS_PATH")) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(driver, ec)) return false;
    // Never closed: EGL holds the same object for the process's life.
    return ::dlopen(driver.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND) != nullptr;
}

}  // namespace hl::window
