#pragma once
// At most `per_client` posts per client and at most `overall` posts from
// everyone together in each window of `window` length. A client's window
// starts with its first post. An IPv6 client is counted by its /64: one home
// or host gets a whole /64 and may rotate through it at will, so counting
// each address would give it billions of allowances. The overall bucket
// bounds what a spread of clients can add: the rows stored per window, and
// this table too, which gains an entry only for a post it admits and drops
// idle clients.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vendor {

// The key a client is counted under: an IPv4 address as it is (an
// IPv4-mapped IPv6 address too), an IPv6 address as its /64 ("2001:db8:1:2::/64").
// Text that is no address (a proxy's header gone wrong) counts as itself.
std::string client_key(std::string_view address);

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(std::size_t per_client, std::size_t overall, std::chrono::milliseconds window)
        : per_client_(per_client), overall_(overall), window_(window) {}

    // Counts one post of `client` (an address) at `now`; false when it is
    // over its own limit or everyone's.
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
    std::chrono::milliseconds left(const Window& w, Clock::time_point now) const;

    std::size_t per_client_;
    std::size_t overall_;
    std::chrono::milliseconds window_;
    std::unordered_map<std::string, Window> clients_;
    Window everyone_;
    Clock::time_point last_sweep_{};
};

}  // namespace vendor
