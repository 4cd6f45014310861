// Pure pieces of the platform layer: path confinement, byte ranges, byte
// arrays as JSON, serve addresses, the content security policy.
#include <gtest/gtest.h>

#include <fstream>

#include "app/security.h"
#include "base/file_scope.h"
#include "bridge/json_bytes.h"
#include "base/http_text.h"
#include "net/http_server.h"
#include "platform/media_route.h"
#include "platform/serve_mode.h"
#include "test_support.h"

namespace hl::platform {
namespace {

// The one rule every path the page names is judged by: strictly below a
// root, with links and ".." resolved, absolute only.
TEST(FileScope, BelowARootWithLinksAndDotDotResolved) {
    // `other` is a real folder that is not passed as a root, so whatever leads there counts as
    // outside.
    test::TempDir root, other;
    namespace fs = std::filesystem;
    fs::create_directories(root.path() / "clips" / "3");
    fs::create_symlink("/usr", root.path() / "out");
    // The target does not exist, so the check must follow a link even when nothing is at its end.
    fs::create_symlink(other.path() / "missing.mp4", root.path() / "dangling.mp4");
    fs::create_symlink(root.path() / "clips", root.path() / "clips-link");
    // In nope/../../x the first ".." only cancels the folder that does not exist and the second
    // leaves the root, so a missing folder must not stop the counting.
    struct Case {
        fs::path p;
        bool inside;
    } cases[] = {
        {root.path() / "clips" / "3" / "reel.mp4", true},
        {root.path() / "not" / "yet" / "made.mp4", true},
        {root.path() / "clips-link" / "3" / "x.mp4", true},  // a link that stays inside
        {root.path() / "clips" / ".." / ".." / "elsewhere", false},
        {root.path() / "nope" / ".." / ".." / "x", false},
        {root.path() / "out" / "bin", false},
        {root.path() / "dangling.mp4", false},  // a write would create its target outside
        {root.path(), false},                   // a root is not inside itself
        {root.path() / "", false},
        {root.path() / "clips" / "..", false},
        {"/etc/passwd", false},
        {"clips/3/reel.mp4", false},  // relative: ffmpeg would read "concat:..." as a protocol
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(base::is_below_any(c.p, {root.path()}), c.inside) << c.p;
}

// `user` lies outside both folders of the scope, so its files get in through picks alone. A pick
// to open allows any number of reads and no write; a pick to save allows one write and no read.
TEST(FileScope, DialogPicksAdmitExactlyThoseFilesReadOrWrittenOnce) {
    namespace fs = std::filesystem;
    test::TempDir data, temp, user;
    base::FileScope scope(data.path(), temp.path());
    const fs::path video = user.path() / "dog.mp4", dest = user.path() / "card.png", other = user.path() / "other.png";
    std::ofstream(video) << "v";
    fs::create_symlink(video, user.path() / "dog-link.mp4");

    EXPECT_THROW(scope.readable(video.string()), std::runtime_error) << "not picked yet";
    scope.picked_to_open(video.string());
    EXPECT_EQ(scope.readable(video.string()), video);
    EXPECT_EQ(scope.readable(video.string()), video) << "an import reads its recording many times";
    // The link was never picked itself. It is admitted because it leads to the picked file, and
    // the path comes back as asked for, not resolved.
    EXPECT_EQ(scope.readable((user.path() / "dog-link.mp4").string()), user.path() / "dog-link.mp4")
        << "the same file by another name";
    EXPECT_THROW(scope.inside(video.string()), std::runtime_error) << "a pick to open is no place to write";
    EXPECT_THROW(scope.writable_once(video.string()), std::runtime_error);

    scope.picked_to_save(dest.string());
    // A refused path does not use up the pick: `dest` is still admitted two lines below.
    EXPECT_THROW(scope.writable_once(other.string()), std::runtime_error);
    EXPECT_THROW(scope.readable(dest.string()), std::runtime_error) << "a pick to save is not one to read";
    EXPECT_EQ(scope.writable_once(dest.string()), dest);
    EXPECT_THROW(scope.writable_once(dest.string()), std::runtime_error) << "once";

    // The text tells three causes apart. concat:/etc/passwd contains an absolute path but does not
    // begin with a slash, so it is refused as not absolute.
    struct Refusal {
        std::string path, text;
    } refusals[] = {
        {"/etc/passwd", "forbidden path: /etc/passwd (outside the app's data and temporary folders)"},
        {"clip.mp4", "forbidden path: clip.mp4 (not an absolute path)"},
        {"concat:/etc/passwd", "forbidden path: concat:/etc/passwd (not an absolute path)"},
        {data.path().string(), "forbidden path: " + data.path().string() + " (a whole folder of the app's, not a file in it)"},
    };
    for (const auto& r : refusals) {
        try {
            scope.inside(r.path);
            // Reached only if inside() did not throw; without it an admitted path would pass
            // unnoticed.
            ADD_FAILURE() << r.path << " was admitted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), r.text);
        }
    }
}

TEST(MediaRoute, ByteRanges) {
    // Both ends are inclusive, so 100 bytes run from 0 to 99. An end past the file is cut to 99,
    // "-10" means the last ten bytes (90 to 99), and a suffix longer than the file gives all of
    // it. A start at 100, or an empty file, has nothing to send and fails. Of several ranges the
    // first is used.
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
        // The bounds are compared only after a success; what a refusal leaves in them is not
        // checked.
        if (ok && c.ok) {
            EXPECT_EQ(first, c.first) << c.header;
            EXPECT_EQ(last, c.last) << c.header;
        }
    }
}

// Where char is signed, byte 128 would come out as -128 if it were converted directly. The array
// must hold 0 to 255.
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
        // value() is read only when there is one, so a wrong refusal is reported above and the
        // loop goes on.
        if (c.ok && parsed) {
            EXPECT_EQ(parsed.value().address, c.address);
        }
    }
}

TEST(Security, PolicyNamesTheMediaOriginForImagesMediaAndReads) {
    auto csp = app::content_security_policy("http://127.0.0.1:4321");
    // Matching from the directive's name to its semicolon covers the whole list, so an added,
    // missing or reordered source fails.
    EXPECT_NE(csp.find("img-src 'self' asset: blob: data: http://127.0.0.1:4321;"), std::string::npos) << csp;
    EXPECT_NE(csp.find("media-src 'self' asset: blob: mediastream: http://127.0.0.1:4321;"), std::string::npos);
    EXPECT_NE(csp.find("script-src 'self' 'wasm-unsafe-eval';"), std::string::npos);
    // The text unsafe-eval' also occurs inside wasm-unsafe-eval', five characters in. Its first
    // occurrence has to be that one; a plain 'unsafe-eval' earlier in the policy would be found
    // first.
    EXPECT_EQ(csp.find("unsafe-eval'"), csp.find("wasm-unsafe-eval'") + 5);
    EXPECT_NE(csp.find("connect-src 'self' " + std::string(app::kVendorOrigins) + " blob: data: http://127.0.0.1:4321;"),
              std::string::npos);
    // Position 0 means the policy opens with default-src.
    EXPECT_EQ(csp.find("default-src 'self';"), 0u);
    for (const char* directive : {"object-src 'none'", "base-uri 'none'", "form-action 'none'", "frame-src 'none'"})
        EXPECT_NE(csp.find(directive), std::string::npos) << directive << " in " << csp;
}

TEST(Http, QueryParamsAndSecrets) {
    EXPECT_EQ(base::query_param("/x?token=ab%20c&y=1", "token"), "ab c");
    // The name must match whole: tokenx starts with token but is another parameter.
    EXPECT_EQ(base::query_param("/x?tokenx=1&token=2", "token"), "2");
    EXPECT_EQ(base::query_param("/x", "token"), "");
    EXPECT_TRUE(base::same_secret("abc", "abc"));
    EXPECT_FALSE(base::same_secret("abc", "abd"));
    // Two empty secrets do not match. A request without a token, for which query_param returns an
    // empty text, thus cannot equal a secret that was left empty.
    EXPECT_FALSE(base::same_secret("", ""));
}

}  // namespace
}  // namespace hl::platform
