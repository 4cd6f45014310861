#include <gtest/gtest.h>

#include "rate_limiter.h"
#include "release_files.h"

namespace {

TEST(ReleaseFileName, AcceptsOnlyOnePlainName) {
    struct Case {
        const char* encoded;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"latest.json", "latest.json"},
        {"houndlog-1.1.0-linux-x86_64.tar.gz.minisig", "houndlog-1.1.0-linux-x86_64.tar.gz.minisig"},
        {"with%20space.json", "with space.json"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"%2E%2E", std::nullopt},
        {".hidden", std::nullopt},
        {"a/b", std::nullopt},
        {"a%2Fb", std::nullopt},
        {"a%5Cb", std::nullopt},
        {"a%00b", std::nullopt},
        {"bad%2", std::nullopt},
        {"bad%", std::nullopt},
        {"bad%g0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vendor::release_file_name(c.encoded), c.name) << c.encoded;
}

TEST(RateLimiter, CountsPerClientAndOpensAgainAfterTheWindow) {
    using namespace std::chrono;
    vendor::RateLimiter limiter(2, milliseconds(1000));
    auto t0 = vendor::RateLimiter::Clock::time_point{} + hours(1);
    EXPECT_TRUE(limiter.admit("a", t0));
    EXPECT_TRUE(limiter.admit("a", t0 + milliseconds(10)));
    EXPECT_FALSE(limiter.admit("a", t0 + milliseconds(20)));
    EXPECT_EQ(limiter.retry_after("a", t0 + milliseconds(250)), milliseconds(750));
    EXPECT_TRUE(limiter.admit("b", t0 + milliseconds(30)));
    EXPECT_FALSE(limiter.admit("a", t0 + milliseconds(999)));
    EXPECT_TRUE(limiter.admit("a", t0 + milliseconds(1000)));
    EXPECT_EQ(limiter.retry_after("a", t0 + milliseconds(1000)), milliseconds(0));
    // Idle clients are forgotten, so a stream of one-off clients cannot grow the table.
    for (int i = 0; i < 100; ++i) limiter.admit("c" + std::to_string(i), t0 + milliseconds(1500));
    limiter.admit("z", t0 + seconds(10));
    EXPECT_EQ(limiter.tracked_clients(), 1u);
}

}  // namespace
