#pragma once
// The monitor state: what the desktop writes through commands and the phone
// side reads through the server. Each mutable member has its own lock, held
// only for one read or write and never together with another member's lock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "monitor_server/broadcast.h"

namespace hl::monitor_server {

inline constexpr std::size_t kStatsFeedCapacity = 128;
inline constexpr std::size_t kAudioFeedCapacity = 64;
inline constexpr std::string_view kSessionEndedMessage = R"({"session_ended":true})";

class Flag {
public:
    bool get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(bool value) {
        std::lock_guard lock(mutex_);
        value_ = value;
    }
    // Reads and clears in one step, so a request reaches exactly one reader.
    bool take() {
        std::lock_guard lock(mutex_);
        bool was = value_;
        value_ = false;
        return was;
    }
    template <typename F>
    void with_lock(F&& f) {
        std::lock_guard lock(mutex_);
        f(value_);
    }

private:
    mutable std::mutex mutex_;
    bool value_ = false;
};

// The pairing key. Replaced when the owner unpairs every phone; each request
// reads it afresh.
class KeyCell {
public:
    explicit KeyCell(std::string key) : key_(std::move(key)) {}
    std::string get() const {
        std::lock_guard lock(mutex_);
        return key_;
    }
    void set(std::string key) {
        std::lock_guard lock(mutex_);
        key_ = std::move(key);
    }

private:
    mutable std::mutex mutex_;
    std::string key_;
};

// The newest camera image. Readers share the bytes instead of copying them;
// a push replaces the whole image.
class FrameCell {
public:
    void store(std::string bytes) {
        auto next = std::make_shared<const std::string>(std::move(bytes));
        std::lock_guard lock(mutex_);
        frame_.swap(next);
    }
    std::shared_ptr<const std::string> load() const {
        std::lock_guard lock(mutex_);
        return frame_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const std::string> frame_ = std::make_shared<const std::string>();
};

// How long a feed waits on a phone. A write that does not finish within
// `write` means the phone stopped reading; `idle` is how long a websocket may
// stay silent before it is pinged, and closed when the ping goes unanswered
// for as long again. Both end connections of phones that left without a word,
// which would otherwise hold their descriptors for the rest of the run.
struct FeedTimeouts {
    std::chrono::milliseconds write{15000};
    std::chrono::milliseconds idle{30000};
};

// How many phones read the picture stream now. The page draws and encodes a
// picture only while one does, so each stream counts itself in for as long
// as it is open.
class WatcherCount {
public:
    void join() { count_.fetch_add(1, std::memory_order_relaxed); }
    void leave() { count_.fetch_sub(1, std::memory_order_relaxed); }
    int get() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<int> count_{0};
};

using TextFeed = BroadcastChannel<std::string>;
using AudioFeed = BroadcastChannel<std::string>;

struct MonitorState {
    MonitorState(std::string pet_name_, std::uint16_t port_, std::string pairing_key_);

    const std::string pet_name;
    const std::uint16_t port;
    KeyCell pairing_key;
    const std::string page;  // the phone page, filled once: name and port never change
    // The page's Content-Security-Policy, with the hashes of its one script and
    // one stylesheet: nothing else runs or styles it, even if a pet name got
    // past the escaping.
    const std::string page_csp;

    FrameCell latest_frame;
    WatcherCount stream_watchers;
    const std::shared_ptr<TextFeed> stats_feed = TextFeed::create(kStatsFeedCapacity);
    const std::shared_ptr<AudioFeed> audio_feed = AudioFeed::create(kAudioFeedCapacity);
    Flag session_active;
    Flag remote_start_requested;
    Flag remote_stop_requested;
    // Set before the server starts, read-only afterwards.
    FeedTimeouts timeouts;
    std::string_view logo;  // PNG bytes that outlive the state; empty: no logo

    // Stores the flag; on false also publishes the session-end message, on
    // every such call, before the flag's lock is released.
    void set_session_active(bool active);
};

}  // namespace hl::monitor_server
