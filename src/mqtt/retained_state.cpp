/*
 * Remembers the latest payload of each retained topic by the part after the base topic. under()
 * can therefore rebuild the messages below a different base topic when the settings change.
 */
#include "mqtt/retained_state.h"

namespace hl::mqtt {

void RetainedState::keep(const Message& message, std::string_view base_topic) {
    if (!message.retained) return;
    const std::string_view topic = message.topic;
    // With base "houndlog", "houndlog/session" is kept as "session", while "houndlog/" and
    // "houndlogs/session" are passed over. The size test comes first and keeps the index below in
    // range.
    if (topic.size() <= base_topic.size() + 1 || topic.substr(0, base_topic.size()) != base_topic ||
        topic[base_topic.size()] != '/')
        return;
    payloads_[std::string(topic.substr(base_topic.size() + 1))] = message.payload;
}

std::vector<Message> RetainedState::under(std::string_view base_topic) const {
    std::vector<Message> out;
    out.reserve(payloads_.size());
    for (const auto& entry : payloads_) out.push_back(Message{std::string(base_topic) + "/" + entry.first, entry.second, true});
    return out;
}

}  // namespace hl::mqtt
