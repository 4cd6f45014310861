#pragma once
// At most `limit` requests per client in each window of `window` length.
// A client's window starts with its first request; idle clients are dropped
// so the table cannot grow without bound.
#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace vendor {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(std::size_t limit, std::chrono::milliseconds window) : limit_(limit), window_(window) {}

    // Counts one request of `client` at `now`; false when it is over the limit.
    bool admit(const std::string& client, Clock::time_point now);

    // How long until `client` may send again (zero when it may now).
    std::chrono::milliseconds retry_after(const std::string& client, Clock::time_point now) const;

    std::size_t tracked_clients() const { return clients_.size(); }

private:
    struct Window {
        Clock::time_point start;
        std::size_t count = 0;
    };
    void forget_idle(Clock::time_point now);

    std::size_t limit_;
    std::chrono::milliseconds window_;
    std::unordered_map<std::string, Window> clients_;
    Clock::time_point last_sweep_{};
};

}  // namespace vendor
