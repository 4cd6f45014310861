#pragma once
// A bounded multi-subscriber channel for the live feeds. Publishing never
// waits: the channel keeps the last `capacity` messages, and a subscriber that
// falls further behind loses the oldest ones, learns how many on its next read
// (a lag) and goes on with the oldest message still kept. Messages are shared,
// never copied per subscriber, so a 192 kB audio chunk costs the same with one
// phone or fifty.
//
// Subscribers are polled, not called back with messages: a connection asks for
// its next message when its previous send has finished, and when there is none
// it leaves a wake-up that the next publish (or close) runs once, outside the
// channel's lock.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hl::monitor_server {

template <typename T>
class BroadcastChannel : public std::enable_shared_from_this<BroadcastChannel<T>> {
public:
    using Message = std::shared_ptr<const T>;
    using Wake = std::function<void()>;

    struct Received {
        enum class Kind { Message, Lagged, Empty, Closed };
        Kind kind = Kind::Empty;
        Message message;          // for Message
        std::uint64_t missed = 0; // for Lagged
    };

    class Subscription;

    static std::shared_ptr<BroadcastChannel> create(std::size_t capacity) {
        return std::shared_ptr<BroadcastChannel>(new BroadcastChannel(capacity));
    }

    std::size_t capacity() const { return capacity_; }

    // Hands the message to every current subscriber. With none it is dropped.
    void publish(T value) {
        std::vector<Wake> wakes;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || subscribers_.empty()) return;
            buffer_.push_back(std::make_shared<const T>(std::move(value)));
            ++next_seq_;
            if (buffer_.size() > capacity_) {
                buffer_.pop_front();
                ++head_seq_;
            }
            take_wakes(wakes);
        }
        for (auto& w : wakes) w();
    }

    // Ends the channel: subscribers read what is left, then Closed.
    void close() {
        std::vector<Wake> wakes;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            closed_ = true;
            take_wakes(wakes);
        }
        for (auto& w : wakes) w();
    }

    // A subscriber sees only what is published after this call.
    std::unique_ptr<Subscription> subscribe() {
        std::lock_guard lock(mutex_);
        std::uint64_t id = next_id_++;
        subscribers_.emplace(id, Reader{next_seq_, {}});
        return std::unique_ptr<Subscription>(new Subscription(this->shared_from_this(), id));
    }

    std::size_t subscriber_count() const {
        std::lock_guard lock(mutex_);
        return subscribers_.size();
    }

    // The most messages any subscriber has published for it but not yet taken
    // (lost ones included). Zero means every subscriber has caught up.
    std::uint64_t max_backlog() const {
        std::lock_guard lock(mutex_);
        std::uint64_t worst = 0;
        for (const auto& [id, r] : subscribers_) worst = std::max(worst, next_seq_ - r.next_seq);
        return worst;
    }

    class Subscription {
    public:
        ~Subscription() { channel_->unsubscribe(id_); }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

        // The next message, a lag report, Empty or Closed. On Empty, `wake`
        // (when given) is kept and run once by the next publish or close; a
        // wake-up may come when the message has already been taken, so the
        // woken reader must treat it as a hint and read again.
        Received next(Wake wake = {}) { return channel_->read(id_, std::move(wake)); }

    private:
        friend class BroadcastChannel;
        Subscription(std::shared_ptr<BroadcastChannel> c, std::uint64_t id) : channel_(std::move(c)), id_(id) {}
        std::shared_ptr<BroadcastChannel> channel_;
        std::uint64_t id_;
    };

private:
    struct Reader {
        std::uint64_t next_seq;
        Wake wake;
    };

    explicit BroadcastChannel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    Received read(std::uint64_t id, Wake wake) {
        std::lock_guard lock(mutex_);
        auto it = subscribers_.find(id);
        if (it == subscribers_.end()) return {Received::Kind::Closed, {}, 0};
        Reader& r = it->second;
        if (r.next_seq < head_seq_) {
            Received lag{Received::Kind::Lagged, {}, head_seq_ - r.next_seq};
            r.next_seq = head_seq_;
            return lag;
        }
        if (r.next_seq < next_seq_) {
            Received got{Received::Kind::Message, buffer_[r.next_seq - head_seq_], 0};
            ++r.next_seq;
            trim();
            return got;
        }
        if (closed_) return {Received::Kind::Closed, {}, 0};
        if (wake) r.wake = std::move(wake);
        return {};
    }

    void unsubscribe(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        subscribers_.erase(id);
        trim();
    }

    // Messages every subscriber has taken are released at once, so a quiet
    // feed holds no memory.
    void trim() {
        std::uint64_t lowest = next_seq_;
        for (const auto& [id, r] : subscribers_) lowest = std::min(lowest, r.next_seq);
        while (head_seq_ < lowest && !buffer_.empty()) {
            buffer_.pop_front();
            ++head_seq_;
        }
    }

    void take_wakes(std::vector<Wake>& out) {
        for (auto& [id, r] : subscribers_)
            if (r.wake) out.push_back(std::exchange(r.wake, {}));
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<Message> buffer_;    // messages head_seq_ .. next_seq_-1
    std::uint64_t head_seq_ = 0;
    std::uint64_t next_seq_ = 0;
    std::uint64_t next_id_ = 0;
    bool closed_ = false;
    std::unordered_map<std::uint64_t, Reader> subscribers_;
};

}  // namespace hl::monitor_server
