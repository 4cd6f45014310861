/*
 * Counts admitted posts in fixed windows, one per client key and one shared by everyone. `admit`
 * sweeps out old clients, reduces the address to its key, tests both counts and raises them only
 * when both allow the post. `retry_after` reads the same counts without changing them. Nothing
 * here locks, so calls on one limiter must not overlap.
 */
#include "rate_limiter.h"

#include <boost/asio/ip/address.hpp>

namespace vendor {

std::string client_key(std::string_view address) {
    boost::system::error_code ec;
    auto parsed = boost::asio::ip::make_address(std::string(address), ec);
    if (ec) return std::string(address);
    if (parsed.is_v4()) return parsed.to_string();
    auto v6 = parsed.to_v6();
    if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    // Bytes 0 to 7 are the /64 prefix; clearing the other eight gives all its addresses one key.
    for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

bool RateLimiter::admit(const std::string& client, Clock::time_point now) {
    // The sweep must come before the lookup, since erasing an entry would invalidate `it`.
    forget_idle(now);
    const std::string key = client_key(client);
    auto it = clients_.find(key);
    if (it != clients_.end() && now - it->second.start >= window_) it->second = Window{now, 0};
    // Returning before the shared count is touched keeps one client's refused posts from using up
    // everyone's allowance.
    if (it != clients_.end() && it->second.count >= per_client_) return false;
    if (now - everyone_.start >= window_) everyone_ = Window{now, 0};
    if (everyone_.count >= overall_) return false;
    ++everyone_.count;
    if (it == clients_.end()) it = clients_.emplace(key, Window{now, 0}).first;
    ++it->second.count;
    return true;
}

std::chrono::milliseconds RateLimiter::left(const Window& w, Clock::time_point now) const {
    auto rest = w.start + window_ - now;
    // Rounding up avoids announcing a wait that ends just before the window does.
    return rest.count() > 0 ? std::chrono::ceil<std::chrono::milliseconds>(rest) : std::chrono::milliseconds(0);
}

std::chrono::milliseconds RateLimiter::retry_after(const std::string& client, Clock::time_point now) const {
    std::chrono::milliseconds wait{0};
    auto it = clients_.find(client_key(client));
    if (it != clients_.end() && it->second.count >= per_client_) wait = left(it->second, now);
    if (everyone_.count >= overall_) wait = std::max(wait, left(everyone_, now));
    return wait;
}

void RateLimiter::forget_idle(Clock::time_point now) {
    // One sweep per window keeps the cost per request constant on average.
    if (now - last_sweep_ < window_) return;
    last_sweep_ = now;
    std::erase_if(clients_, [&](const auto& entry) { return now - entry.second.start >= window_; });
}

}  // namespace vendor
