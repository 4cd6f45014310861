#include "rate_limiter.h"

namespace vendor {

bool RateLimiter::admit(const std::string& client, Clock::time_point now) {
    forget_idle(now);
    auto& w = clients_[client];
    if (w.count == 0 || now - w.start >= window_) {
        w.start = now;
        w.count = 0;
    }
    if (w.count >= limit_) return false;
    ++w.count;
    return true;
}

std::chrono::milliseconds RateLimiter::retry_after(const std::string& client, Clock::time_point now) const {
    auto it = clients_.find(client);
    if (it == clients_.end() || it->second.count < limit_) return std::chrono::milliseconds(0);
    auto left = it->second.start + window_ - now;
    return left.count() > 0 ? std::chrono::ceil<std::chrono::milliseconds>(left) : std::chrono::milliseconds(0);
}

void RateLimiter::forget_idle(Clock::time_point now) {
    // One sweep per window keeps the cost per request constant on average.
    if (now - last_sweep_ < window_) return;
    last_sweep_ = now;
    std::erase_if(clients_, [&](const auto& entry) { return now - entry.second.start >= window_; });
}

}  // namespace vendor
