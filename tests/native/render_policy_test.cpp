/*
 * Checks how the window's GL choices follow from the machine and the user's environment: whether a
 * DRM folder holds a render node, what that does to GDK_GL, and whether Mesa's software driver is
 * loaded ahead. Each test walks a table of cases and builds a throwaway "dri" folder per case, so
 * the outcome does not depend on the real GPU. The last two tests also change process-wide state,
 * environment variables and loaded libraries, so they put the variables back at the end and the
 * order of the driver cases matters.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "window/render_policy.h"
#include "test_support.h"

namespace hl::window {
namespace {

namespace fs = std::filesystem;

TEST(RenderPolicy, OnlyARenderNodeCountsAsAGpu) {
    struct Case {
        const char* what;
        std::vector<std::string> entries;  // empty: the folder does not exist
        bool gpu;
    };
    const Case cases[] = {
        {"no DRM folder (a VM, a container, Xvfb)", {}, false},
        {"a display controller without a render node", {"card0", "by-path"}, false},
        {"a render node", {"card0", "renderD128"}, true},
        {"a second GPU's render node only", {"renderD129"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const hl::test::TempDir root;
        const fs::path dri = root.path() / "dri";
        if (!c.entries.empty()) fs::create_directories(dri);
        // A plain one-byte file stands in for the device node, so the expected answers rest on the
        // entry's name: "renderD129" alone counts, "card0" does not.
        for (const auto& name : c.entries) std::ofstream(dri / name).put('\0');
        EXPECT_EQ(has_gpu_render_node(dri), c.gpu);
    }
}

TEST(RenderPolicy, WithoutAGpuGdkLeavesGlAloneUnlessTheUserChose) {
    struct Case {
        const char* what;
        bool render_node;
        const char* user_value;  // GDK_GL before; nullptr: unset
        const char* after;       // nullptr: still unset
    };
    const Case cases[] = {
        {"no GPU", false, nullptr, "disable"},
        {"a GPU", true, nullptr, nullptr},
        {"no GPU, the user asked for GL", false, "always", "always"},
        {"a GPU, the user turned GL off", true, "disable", "disable"},
    };
    const char* before = std::getenv("GDK_GL");
    // Copied because a later setenv or unsetenv may invalidate the pointer getenv returned;
    // afterwards `before` only tells set from unset.
    const std::string saved = before ? before : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const hl::test::TempDir root;
        fs::create_directories(root.path() / "dri");
        if (c.render_node) std::ofstream(root.path() / "dri" / "renderD128").put('\0');
        if (c.user_value) ::setenv("GDK_GL", c.user_value, 1);
        else ::unsetenv("GDK_GL");
        // Runs after GDK_GL is in its starting state, since that value decides the result: with no
        // render node, unset becomes "disable" but "always" stays.
        settle_toolkit_gl(root.path() / "dri");
        const char* now = std::getenv("GDK_GL");
        if (c.after) EXPECT_STREQ(now, c.after);
        else EXPECT_EQ(now, nullptr) << now;
    }
    if (before) ::setenv("GDK_GL", saved.c_str(), 1);
    else ::unsetenv("GDK_GL");
}

// Mesa's real software driver, opened as the window opens it: nothing is
// opened where GL has a GPU, where the user points Mesa elsewhere or where
// the driver is missing; otherwise the driver is loaded, so EGL's own dlopen
// finds this copy.
TEST(RenderPolicy, TheSoftwareDriverIsOpenedAheadOnlyWithoutAGpu) {
    if (!fs::is_regular_file(kSoftwareGlDriver)) GTEST_SKIP() << "no Mesa software driver at " << kSoftwareGlDriver;
    // RTLD_NOLOAD loads nothing and returns null unless the library is already in the process. A
    // copy loaded earlier would make the "not opened" cases fail, so the test stops here, before
    // it touches the environment.
    ASSERT_EQ(::dlopen(kSoftwareGlDriver.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "loaded before the test";
    const char* user_path = std::getenv("LIBGL_DRIVERS_PATH");
    const std::string saved = user_path ? user_path : "";
    ::unsetenv("LIBGL_DRIVERS_PATH");
    struct Case {
        const char* what;
        bool render_node;
        const char* drivers_path;  // LIBGL_DRIVERS_PATH; nullptr: unset
        bool driver_present;
        bool opened;
    };
    const Case cases[] = {
        {"a GPU", true, nullptr, true, false},
        {"no GPU, the user's own driver folder", false, "/opt/mesa/dri", true, false},
        {"no GPU, no software driver", false, nullptr, false, false},
        // Last: once opened it stays loaded.
        {"no GPU", false, nullptr, true, kDeepBindUsable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const hl::test::TempDir root;
        fs::create_directories(root.path() / "dri");
        if (c.render_node) std::ofstream(root.path() / "dri" / "renderD128").put('\0');
        if (c.drivers_path) ::setenv("LIBGL_DRIVERS_PATH", c.drivers_path, 1);
        else ::unsetenv("LIBGL_DRIVERS_PATH");
        // The fallback path lies in the fresh folder, where no such file is created, so it names a
        // missing driver.
        const fs::path driver = c.driver_present ? kSoftwareGlDriver : root.path() / "swrast_dri.so";
        EXPECT_EQ(preopen_software_gl(root.path() / "dri", driver), c.opened);
        // Asks the loader itself as well as the return value, and about the real driver even when
        // the case passed the missing path.
        EXPECT_EQ(::dlopen(kSoftwareGlDriver.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr, c.opened);
    }
    if (user_path) ::setenv("LIBGL_DRIVERS_PATH", saved.c_str(), 1);
    else ::unsetenv("LIBGL_DRIVERS_PATH");
}

}  // namespace
}  // namespace hl::window
