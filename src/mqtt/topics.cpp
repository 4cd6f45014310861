/*
 * Builds topic names by appending fixed suffixes to the caller's root, which is neither checked
 * nor trimmed: "hound" gives "hound/session/set", while "hound/" would give "hound//session/set".
 */
#include "mqtt/topics.h"

namespace hl::mqtt {

Topics topics_under(std::string_view base_topic) {
    const std::string base(base_topic);
    return Topics{
        .available = base + "/available",
        .session = base + "/session",
        .session_set = base + "/session/set",
        .stats = base + "/stats",
        .vocalization = base + "/vocalization",
        .episode = base + "/episode",
        .distress = base + "/distress",
        .last_report = base + "/last_report",
    };
}

std::string ha_status_topic(std::string_view discovery_prefix) {
    return std::string(discovery_prefix) + "/status";
}

}  // namespace hl::mqtt
