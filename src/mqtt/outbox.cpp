/*
 * A bounded queue in which retained messages and events wait together in one order. Only events
 * count towards the limit; retained ones are held to one per topic instead. events_ must match the
 * unretained messages in waiting_ after each call.
 */
#include "mqtt/outbox.h"

#include <algorithm>
#include <utility>

namespace hl::mqtt {

void Outbox::put(Message message) {
    if (message.retained) {
        const auto same = std::find_if(waiting_.begin(), waiting_.end(),
                                       [&](const Message& m) { return m.retained && m.topic == message.topic; });
        if (same != waiting_.end()) waiting_.erase(same);
        waiting_.push_back(std::move(message));
        return;
    }
    waiting_.push_back(std::move(message));
    if (++events_ <= event_limit_) return;
    // Over the limit by one: the oldest event goes.
    waiting_.erase(std::find_if(waiting_.begin(), waiting_.end(), [](const Message& m) { return !m.retained; }));
    --events_;
    ++dropped_;
}

std::optional<Message> Outbox::take() {
    if (waiting_.empty()) return std::nullopt;
    Message first = std::move(waiting_.front());
    waiting_.pop_front();
    if (!first.retained) --events_;
    return first;
}

void Outbox::clear() {
    dropped_ += events_;
    events_ = 0;
    waiting_.clear();
}

std::size_t Outbox::take_dropped() { return std::exchange(dropped_, 0); }

}  // namespace hl::mqtt
