#pragma once
// The latest of each retained message, kept apart from the base topic so the
// state survives a change of settings: after a reconnect, or under a new base
// topic, the broker gets the session's state again rather than what it last
// held. Pure; the link guards it with its lock.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mqtt/message.h"

namespace hl::mqtt {

class RetainedState {
public:
    // Keeps `message` (a retained one under `base_topic`; others are ignored),
    // replacing the one before on the same topic.
    void keep(const Message& message, std::string_view base_topic);

    // Everything kept, under `base_topic`.
    std::vector<Message> under(std::string_view base_topic) const;

private:
    std::map<std::string, std::string> payloads_;  // topic below the base -> payload
};

}  // namespace hl::mqtt
