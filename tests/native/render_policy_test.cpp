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
    const std::string saved = before ? before : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const hl::test::TempDir root;
        fs::create_directories(root.path() / "dri");
        if (c.render_node) std::ofstream(root.path() / "dri" / "renderD128").put('\0');
        if (c.user_value) ::setenv("GDK_GL", c.user_value, 1);
        else ::unsetenv("GDK_GL");
        settle_toolkit_gl(root.path() / "dri");
        const char* now = std::getenv("GDK_GL");
        if (c.after) EXPECT_STREQ(now, c.after);
        else EXPECT_EQ(now, nullptr) << now;
    }
    if (before) ::setenv("GDK_GL", saved.c_str(), 1);
    else ::unsetenv("GDK_GL");
}

}  // namespace
}  // namespace hl::window
