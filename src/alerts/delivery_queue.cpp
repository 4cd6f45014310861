/*
 * Works off one channel's sends on a single thread. push queues a send and starts the thread when
 * needed; run takes the oldest, repeats its attempt until it succeeds, cannot be retried or runs
 * out of time, and hands the outcome to record_. stopping_ ends both the waits and the attempt,
 * and mutex_ guards the queue and the thread handle.
 */
#include "alerts/delivery_queue.h"

#include <algorithm>

namespace hl::alerts {

using std::chrono::steady_clock;

namespace {

// Wall clock for the recorded time; the deadlines use steady_clock, which a change of the system
// time does not move.
std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

DeliveryQueue::DeliveryQueue(Channel channel, RetryPolicy policy, std::function<void(const Delivery&)> record)
    : channel_(channel), policy_(policy), record_(std::move(record)) {}

DeliveryQueue::~DeliveryQueue() { stop(); }

void DeliveryQueue::push(QueuedSend send) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    waiting_.push_back(std::move(send));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

// Can be called again, as the destructor does: the second call finds no thread to join. It must
// not be called from record_, since the thread would then join itself.
void DeliveryQueue::stop() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
        // Moved out so the join happens without the lock, which run needs in order to wake and see
        // stopping_.
        thread = std::move(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) thread.join();
}

bool DeliveryQueue::wait(steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    // A push also notifies wake_; the predicate keeps that from cutting the pause short.
    return !wake_.wait_until(lock, until, [this] { return stopping_.load(); });
}

void DeliveryQueue::run() {
    for (;;) {
        QueuedSend send;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            send = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Counted from the first try, so time spent behind other sends does not use it up.
        const auto deadline = steady_clock::now() + policy_.give_up_after;
        auto pause = policy_.first_wait;
        int attempts = 0;
        Attempt outcome;
        for (;;) {
            ++attempts;
            outcome = send.attempt(policy_.request_timeout, stopping_);
            // Quitting: the send is neither tried again nor recorded as failed.
            if (stopping_) return;
            if (outcome.result.ok || !outcome.retryable) break;
            const auto next = steady_clock::now() + pause;
            // With the default policy and tries that fail at once, tries start at 0, 2, 6, 14, 30,
            // 60 and 90 s. The next would start at 120 s and could run to 130 s, past the limit of
            // 120 s, so the seventh is the last.
            if (next + policy_.request_timeout > deadline) break;
            if (!wait(next)) return;
            pause = std::min(pause * 2, policy_.longest_wait);
        }
        record_(Delivery{channel_, wall_ms(), outcome.result, send.event, send.session_id, attempts});
    }
}

}  // namespace hl::alerts
