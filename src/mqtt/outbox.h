#pragma once
// What waits for the broker while it takes messages slower than they come.
// libmosquitto keeps every message it is handed until the broker
// acknowledges it, without a bound, so a broker that stops answering (a
// network gone away, with nothing to say so until the keep-alive runs out)
// would pile up a whole session's messages. The link hands it only a few at
// a time and keeps the rest here, bounded: retained messages are state, so
// the newest of each topic is all that waits; events wait in the order
// published, at most `event_limit`, the oldest dropped and counted. Pure; the
// connection guards it with its lock.
#include <cstddef>
#include <deque>
#include <optional>

#include "mqtt/message.h"

namespace hl::mqtt {

class Outbox {
public:
    explicit Outbox(std::size_t event_limit) : event_limit_(event_limit) {}

    // Waits behind what waits already; a retained message takes the place of
    // the one waiting on its topic, at the back.
    void put(Message message);

    // The oldest waiting message, or nullopt when none waits.
    std::optional<Message> take();
    bool empty() const { return waiting_.empty(); }

    // Drops everything waiting: the events among it count as dropped.
    void clear();

    // The events dropped since the last call.
    std::size_t take_dropped();

private:
    std::size_t event_limit_;
    std::deque<Message> waiting_;
    std::size_t events_ = 0;  // the waiting messages that are not retained
    std::size_t dropped_ = 0;
};

}  // namespace hl::mqtt
