// What waits for a broker that is slow to take messages: the newest state of
// each retained topic, and the newest events in their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mqtt/outbox.h"

namespace hl::mqtt {
namespace {

// The retained flag is the one thing that tells the outbox a state from an event.
Message state(std::string topic, std::string payload) { return {std::move(topic), std::move(payload), true}; }
Message event(std::string payload) { return {"b/vocalization", std::move(payload), false}; }

struct OutboxCase {
    const char* name;
    std::size_t limit;
    std::vector<Message> put;
    std::vector<std::string> sent;  // topic=payload, in the order taken
    std::size_t dropped;
};

// Fills an outbox, empties it and compares what came out with what was counted as dropped.
TEST(MqttOutbox, KeepsTheNewestStatePerTopicAndTheNewestEventsInOrder) {
    // The limit counts events alone. In the third case it is 2: event 3 pushes out 1 and event 4
    // pushes out 2, so two are dropped while the session state stays. A state that is replaced
    // does not count as dropped, as the second case shows.
    const std::vector<OutboxCase> cases{
        {"under the limit: everything, in order", 3, {event("1"), state("b/session", "ON"), event("2")},
         {"b/vocalization=1", "b/session=ON", "b/vocalization=2"}, 0},
        {"a newer state takes the older one's place, at the back", 3,
         {state("b/session", "ON"), event("1"), state("b/distress", "ON"), state("b/session", "OFF")},
         {"b/vocalization=1", "b/distress=ON", "b/session=OFF"}, 0},
        {"past the limit the oldest events go; states never count", 2,
         {event("1"), state("b/session", "ON"), event("2"), event("3"), event("4")},
         {"b/session=ON", "b/vocalization=3", "b/vocalization=4"}, 2},
        {"a limit of none keeps states alone", 0, {event("1"), state("b/session", "ON"), event("2")}, {"b/session=ON"}, 2},
    };
    for (const OutboxCase& c : cases) {
        SCOPED_TRACE(c.name);
        Outbox outbox(c.limit);
        for (const Message& m : c.put) outbox.put(m);
        std::vector<std::string> sent;
        while (auto m = outbox.take()) sent.push_back(m->topic + "=" + m->payload);
        EXPECT_EQ(sent, c.sent);
        EXPECT_TRUE(outbox.empty());
        // Reading the count also resets it, so the second call must give 0.
        EXPECT_EQ(outbox.take_dropped(), c.dropped);
        EXPECT_EQ(outbox.take_dropped(), 0u) << "counted once";
    }
}

// Event 1 is taken first. Clearing then discards the session state and event 2, but only the event
// is counted, which gives 1.
TEST(MqttOutbox, ClearingCountsTheWaitingEventsAsDropped) {
    Outbox outbox(5);
    for (const Message& m : {event("1"), state("b/session", "ON"), event("2")}) outbox.put(m);
    ASSERT_TRUE(outbox.take());  // sent: not dropped
    outbox.clear();
    EXPECT_TRUE(outbox.empty());
    EXPECT_EQ(outbox.take_dropped(), 1u);
    // Cleared, it has room for the limit again.
    for (int i = 0; i < 5; ++i) outbox.put(event(std::to_string(i)));
    // Five events just fit a limit of 5. A drop here would mean that clear() left old events in
    // the count.
    EXPECT_EQ(outbox.take_dropped(), 0u);
}

}  // namespace
}  // namespace hl::mqtt
