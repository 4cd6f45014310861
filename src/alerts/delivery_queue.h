#pragma once
// One channel's sends, in order, on a thread of its own, so a server that
// hangs or fails holds up nothing but its own channel: not detection, not the
// session, not the other channels. A failed try is tried again after a wait
// that doubles, until the next try could not end within the time allowed
// (2 minutes); then the alert is dropped and its failure recorded. Stopping
// ends the try in flight at once and drops what waits.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "alerts/delivery.h"

namespace hl::alerts {

struct RetryPolicy {
    std::chrono::milliseconds request_timeout{10'000};
    std::chrono::milliseconds give_up_after{120'000};  // from the first try's start to the last one's end
    std::chrono::milliseconds first_wait{2'000};
    std::chrono::milliseconds longest_wait{30'000};
};

// One try's outcome, and whether another may do better.
struct Attempt {
    DeliveryResult result;
    bool retryable = false;
};

// One try with the given time limit; it must end soon after `cancelled` is set.
using TryOnce = std::function<Attempt(std::chrono::milliseconds timeout, const std::atomic<bool>& cancelled)>;

struct QueuedSend {
    TryOnce attempt;
    std::string event;
    std::optional<std::int64_t> session_id;
};

class DeliveryQueue {
public:
    // `record` hears each send's final outcome, on the queue's thread.
    DeliveryQueue(Channel, RetryPolicy, std::function<void(const Delivery&)> record);
    ~DeliveryQueue();  // stop()
    DeliveryQueue(const DeliveryQueue&) = delete;
    DeliveryQueue& operator=(const DeliveryQueue&) = delete;

    // Starts the thread with the first send. Ignored once stopped.
    void push(QueuedSend);
    // Cancels the try in flight, drops the sends waiting and joins the thread.
    void stop();

private:
    void run();
    // Waits until `until` or a stop; false when stopped.
    bool wait(std::chrono::steady_clock::time_point until);

    const Channel channel_;
    const RetryPolicy policy_;
    const std::function<void(const Delivery&)> record_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QueuedSend> waiting_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace hl::alerts
