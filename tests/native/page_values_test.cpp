/*
 * Checks which vendor address and platform names the page is given, how they reach it, and how its
 * content policy opens up for that address. The address comes from the configured origins, and an
 * environment value may replace it only if it is a plain loopback origin. The values then travel
 * inside a script as JSON, and the policy's connect-src gains the chosen origin. The tests share
 * no state.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/page_values.h"

namespace hl::platform {
namespace {

TEST(PageValues, OnlyAPlainLoopbackOriginReplacesTheVendor) {
    struct Case {
        const char* env;
        std::string vendor_api;
    };
    const std::string built_in = page_values().vendor_api;
    const Case cases[] = {
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
        {"http://localhost:1", "http://localhost:1"},
        {"http://[::1]:65535", "http://[::1]:65535"},
        {nullptr, built_in},
        {"", built_in},
        {"https://evil.example", built_in},
        {"http://127.0.0.1.evil.example:80", built_in},
        {"http://localhost.evil.example:80", built_in},
        {"http://127.0.0.1:8787/api", built_in},
        {"http://127.0.0.1:70000", built_in},
        {"http://127.0.0.1:", built_in},
        {"http://user@127.0.0.1:80", built_in},
        {"http://10.0.0.5:80", built_in},
        {"HTTP://127.0.0.1:80", built_in},
    };
    // The null row stands for an unset variable; a null char pointer must not be streamed, hence
    // the substitute text.
    for (const auto& c : cases) EXPECT_EQ(serve_page_values(c.env).vendor_api, c.vendor_api) << (c.env ? c.env : "(unset)");
}

TEST(PageValues, TheFirstConfiguredOriginIsTheApi) {
    EXPECT_EQ(page_values("https://api.example https://releases.example").vendor_api, "https://api.example");
    EXPECT_EQ(page_values("  https://only.example").vendor_api, "https://only.example");
    EXPECT_EQ(page_values("").vendor_api, "");
    PageValues v = page_values();
    EXPECT_EQ(v.os_platform, "linux");
    EXPECT_FALSE(v.os_arch.empty());
}

// A browser ends a script at the first closing tag, even inside a string. The tag must therefore
// be missing from the script text, yet the parsed value must still contain it.
TEST(PageValues, ScriptCarriesTheValuesAsInertJson) {
    PageValues v{"http://127.0.0.1:9", "linux", "x86_64</script><script>alert(1)//"};
    std::string script = page_values_script(v);
    EXPECT_EQ(script.find("</script>"), std::string::npos);
    // The test value has parentheses of its own, in alert(1), so the end of the JSON is searched
    // for from the back.
    auto open = script.find('('), close = script.rfind(')');
    auto parsed = nlohmann::json::parse(script.substr(open + 1, close - open - 1));
    EXPECT_EQ(parsed, (nlohmann::json{{"vendorApi", "http://127.0.0.1:9"}, {"osPlatform", "linux"},
                                      {"osArch", "x86_64</script><script>alert(1)//"}}));
}

TEST(PageValues, ConnectSourcesGainTheOriginOnce) {
    const std::string csp = "default-src 'self'; connect-src 'self' https://api.example blob: data:; font-src 'self'";
    EXPECT_EQ(csp_with_connect_origin(csp, "http://127.0.0.1:9"),
              "default-src 'self'; connect-src http://127.0.0.1:9 'self' https://api.example blob: data:; font-src 'self'");
    // An origin already listed, or an empty one, leaves the policy unchanged.
    EXPECT_EQ(csp_with_connect_origin(csp, "https://api.example"), csp);
    EXPECT_EQ(csp_with_connect_origin(csp, ""), csp);
}

}  // namespace
}  // namespace hl::platform
