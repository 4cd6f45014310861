/*
 * Tests the release name decoder and the rate limiter without a server, a disk or a real clock.
 * The limiter takes the time as an argument, so the tests step through windows by adding
 * milliseconds to a fixed start instead of sleeping.
 */
#include <gtest/gtest.h>

#include "rate_limiter.h"
#include "release_files.h"

namespace {

// The encoded cases matter as much as the plain ones: "%2E%2E" and "a%2Fb" must fail just as ".."
// and "a/b" do, which proves the checks run on the decoded text.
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
    vendor::RateLimiter limiter(2, 1000, milliseconds(1000));
    // An hour past the clock's zero, so the limiter's zero-initialized shared window and last
    // sweep count as long expired at the first call.
    auto t0 = vendor::RateLimiter::Clock::time_point{} + hours(1);
    EXPECT_TRUE(limiter.admit("a", t0));
    EXPECT_TRUE(limiter.admit("a", t0 + milliseconds(10)));
    EXPECT_FALSE(limiter.admit("a", t0 + milliseconds(20)));
    // The window began at t0 and the refusal at 20 ms did not move it: 1000 - 250 = 750.
    EXPECT_EQ(limiter.retry_after("a", t0 + milliseconds(250)), milliseconds(750));
    EXPECT_TRUE(limiter.admit("b", t0 + milliseconds(30)));
    EXPECT_FALSE(limiter.admit("a", t0 + milliseconds(999)));
    // A window is over at exactly its length: 999 ms is still refused, 1000 ms opens a new one.
    EXPECT_TRUE(limiter.admit("a", t0 + milliseconds(1000)));
    EXPECT_EQ(limiter.retry_after("a", t0 + milliseconds(1000)), milliseconds(0));
    // Idle clients are forgotten, so a stream of one-off clients cannot grow the table.
    for (int i = 0; i < 100; ++i) limiter.admit("c" + std::to_string(i), t0 + milliseconds(1500));
    // The last sweep was at 1000 ms, so the posts at 1500 ms swept nothing. This call sweeps every
    // earlier client and then adds "z", leaving one.
    limiter.admit("z", t0 + seconds(10));
    EXPECT_EQ(limiter.tracked_clients(), 1u);
}

TEST(RateLimiter, CountsAnIPv6ClientByItsSlash64) {
    struct Case {
        const char* address;
        const char* key;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:DB8:1:2:ffff::", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::ffff:192.0.2.7", "192.0.2.7"},  // an IPv4 client on a dual-stack socket
        {"::1", "::/64"},
        {"not an address", "not an address"},
    };
    // The key is the compressed form: "::1" has a zero prefix, hence "::/64".
    for (const auto& c : cases) EXPECT_EQ(vendor::client_key(c.address), c.key) << c.address;

    using namespace std::chrono;
    vendor::RateLimiter limiter(3, 1000, milliseconds(60000));
    auto t0 = vendor::RateLimiter::Clock::time_point{} + hours(1);
    // Rotating through the /64 buys no new allowance.
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(limiter.admit("2001:db8:1:2::" + std::to_string(i), t0)) << i;
    // The three posts above filled the /64's allowance, so addresses not seen before are refused
    // as well.
    EXPECT_FALSE(limiter.admit("2001:db8:1:2::99", t0));
    EXPECT_FALSE(limiter.admit("2001:db8:1:2:dead:beef:0:1", t0));
    EXPECT_GT(limiter.retry_after("2001:db8:1:2::abc", t0).count(), 0);
    // The neighbouring /64 is another client.
    EXPECT_TRUE(limiter.admit("2001:db8:1:3::1", t0));
    // Five different addresses were admitted or refused under the first key, yet it is one entry;
    // the neighbour is the second.
    EXPECT_EQ(limiter.tracked_clients(), 2u);
}

TEST(RateLimiter, EveryoneTogetherHasABucketAndTheTableGrowsOnlyByWhatItAdmits) {
    using namespace std::chrono;
    vendor::RateLimiter limiter(3, 5, milliseconds(1000));
    auto t0 = vendor::RateLimiter::Clock::time_point{} + hours(1);
    int admitted = 0;
    // Each address posts once, far below its own limit of 3, so only the shared limit of 5 can
    // refuse.
    for (int i = 0; i < 50; ++i) admitted += limiter.admit("198.51.100." + std::to_string(i), t0 + milliseconds(i));
    EXPECT_EQ(admitted, 5);
    EXPECT_EQ(limiter.tracked_clients(), 5u) << "refused clients leave no entry";
    // This client has no entry, so the wait comes from the shared window alone: opened at t0, it
    // has 1000 - 400 = 600 ms left.
    EXPECT_EQ(limiter.retry_after("203.0.113.1", t0 + milliseconds(400)), milliseconds(600));
    // This client has used one of its three posts; the full shared bucket refuses it.
    EXPECT_FALSE(limiter.admit("198.51.100.0", t0 + milliseconds(999)));
    // The next window opens the bucket again.
    EXPECT_TRUE(limiter.admit("203.0.113.1", t0 + milliseconds(1000)));
    EXPECT_EQ(limiter.retry_after("203.0.113.2", t0 + milliseconds(1000)), milliseconds(0));
}

}  // namespace
