#pragma once
// The topics under the owner's base topic. Every publication and
// subscription names its topic through here, so the README's table and the
// code cannot drift apart.
#include <string>
#include <string_view>

namespace hl::mqtt {

struct Topics {
    std::string available;     // "online" / "offline" (the last will), retained
    std::string session;       // "ON" / "OFF", retained
    std::string session_set;   // commands: "ON" starts, "OFF" finishes
    std::string stats;         // figures every 10 s while a session runs
    std::string vocalization;  // one per detection
    std::string episode;       // an episode's start and end
    std::string distress;      // "ON" during an episode, retained
    std::string last_report;   // the last finished session's report, retained
};

Topics topics_under(std::string_view base_topic);

// The topic Home Assistant announces its own start on ("online").
std::string ha_status_topic(std::string_view discovery_prefix);

}  // namespace hl::mqtt
