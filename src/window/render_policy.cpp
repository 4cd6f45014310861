#include "window/render_policy.h"

#include <dlfcn.h>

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

bool wants_software_gl_preopened(const std::filesystem::path& dri, const std::filesystem::path& driver) {
    if (!kDeepBindUsable || has_gpu_render_node(dri) || std::getenv("LIBGL_DRIVERS_PATH")) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(driver, ec);
}

bool open_software_gl(const std::filesystem::path& driver) {
    // Never closed: EGL holds the same object for the process's life.
    return ::dlopen(driver.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND) != nullptr;
}

bool preopen_software_gl(const std::filesystem::path& dri, const std::filesystem::path& driver) {
    return wants_software_gl_preopened(dri, driver) && open_software_gl(driver);
}

}  // namespace hl::window
