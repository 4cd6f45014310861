#pragma once
#include <string>

namespace hl::mqtt {

// One publication. Retained ones are state a subscriber needs on arrival;
// the link also keeps the latest of each and sends it again after a reconnect.
struct Message {
    std::string topic;
    std::string payload;
    bool retained = false;

    friend bool operator==(const Message&, const Message&) = default;
};

}  // namespace hl::mqtt
