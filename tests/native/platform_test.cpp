// Pure pieces of the platform layer: path confinement, byte ranges, byte
// arrays as JSON, serve addresses, the content security policy.
#include <gtest/gtest.h>

#include "app/security.h"
#include "bridge/json_bytes.h"
#include "base/http_text.h"
#include "net/http_server.h"
#include "platform/media_route.h"
#include "platform/paths.h"
#include "platform/serve_mode.h"
#include "test_support.h"

namespace hl::platform {
namespace {

TEST(Paths, IsWithinResolvesLinksAndDotDot) {
    test::TempDir root;
    std::filesystem::create_directories(root.path() / "clips" / "3");
    std::filesystem::create_symlink("/usr", root.path() / "out");
    struct Case {
        std::filesystem::path p;
        bool inside;
    } cases[] = {
        {root.path() / "clips" / "3" / "reel.mp4", true},
        {root.path() / "not" / "yet" / "made.mp4", true},
        {root.path() / "clips" / ".." / ".." / "elsewhere", false},
        {root.path() / "nope" / ".." / ".." / "x", false},
        {root.path() / "out" / "bin", false},
        {"/etc/passwd", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_within(c.p, root.path()), c.inside) << c.p;
}

TEST(MediaRoute, ByteRanges) {
    struct Case {
        const char* header;
        std::uint64_t size;
        bool ok;
        std::uint64_t first, last;
    } cases[] = {
        {"bytes=0-", 100, true, 0, 99},     {"bytes=10-19", 100, true, 10, 19}, {"bytes=90-500", 100, true, 90, 99},
        {"bytes=-10", 100, true, 90, 99},   {"bytes=-500", 100, true, 0, 99},   {"bytes=100-", 100, false, 0, 0},
        {"bytes=20-10", 100, false, 0, 0},  {"items=0-1", 100, false, 0, 0},    {"bytes=a-b", 100, false, 0, 0},
        {"bytes=0-", 0, false, 0, 0},       {"bytes=5-9,20-30", 100, true, 5, 9},
    };
    for (const auto& c : cases) {
        std::uint64_t first = 0, last = 0;
        bool ok = parse_byte_range(c.header, c.size, first, last);
        EXPECT_EQ(ok, c.ok) << c.header;
        if (ok && c.ok) {
            EXPECT_EQ(first, c.first) << c.header;
            EXPECT_EQ(last, c.last) << c.header;
        }
    }
}

TEST(JsonBytes, EveryByteValueRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    auto parsed = nlohmann::json::parse(bridge::bytes_to_json_array(all));
    ASSERT_EQ(parsed.size(), 256u);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(parsed[b].get<int>(), b);
    EXPECT_EQ(bridge::bytes_to_json_array(""), "[]");
}

TEST(ServeMode, ListensOnLoopbackOnly) {
    struct Case {
        const char* address_text;
        bool ok;
        const char* address;
    } cases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1"}, {"localhost:0", true, "127.0.0.1"}, {"[::1]:9", true, "::1"},
        {"0.0.0.0:8080", false, ""},           {"192.168.1.4:80", false, ""},       {"127.0.0.1:70000", false, ""},
        {"127.0.0.1", false, ""},              {"127.0.0.1:", false, ""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_serve_address(c.address_text);
        EXPECT_EQ(bool(parsed), c.ok) << c.address_text << ": " << parsed.reason();
        if (c.ok && parsed) {
            EXPECT_EQ(parsed.value().address, c.address);
        }
    }
}

TEST(Security, PolicyNamesTheMediaOriginForImagesMediaAndReads) {
    auto csp = app::content_security_policy("http://127.0.0.1:4321");
    EXPECT_NE(csp.find("img-src 'self' asset: blob: data: http://127.0.0.1:4321;"), std::string::npos) << csp;
    EXPECT_NE(csp.find("media-src 'self' asset: blob: mediastream: http://127.0.0.1:4321;"), std::string::npos);
    EXPECT_NE(csp.find("script-src 'self' 'wasm-unsafe-eval';"), std::string::npos);
    EXPECT_EQ(csp.find("unsafe-eval'"), csp.find("wasm-unsafe-eval'") + 5);
    EXPECT_NE(csp.find("connect-src 'self' " + std::string(app::kVendorOrigins) + " blob: data: http://127.0.0.1:4321;"),
              std::string::npos);
    EXPECT_EQ(csp.find("default-src 'self';"), 0u);
    for (const char* directive : {"object-src 'none'", "base-uri 'none'", "form-action 'none'", "frame-src 'none'"})
        EXPECT_NE(csp.find(directive), std::string::npos) << directive << " in " << csp;
}

TEST(Http, QueryParamsAndSecrets) {
    EXPECT_EQ(base::query_param("/x?token=ab%20c&y=1", "token"), "ab c");
    EXPECT_EQ(base::query_param("/x?tokenx=1&token=2", "token"), "2");
    EXPECT_EQ(base::query_param("/x", "token"), "");
    EXPECT_TRUE(base::same_secret("abc", "abc"));
    EXPECT_FALSE(base::same_secret("abc", "abd"));
    EXPECT_FALSE(base::same_secret("", ""));
}

}  // namespace
}  // namespace hl::platform
