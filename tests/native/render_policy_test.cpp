#include <gtest/gtest.h>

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

}  // namespace
}  // namespace hl::window
