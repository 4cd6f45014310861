/*
 * Keeps one message queue per channel id behind a single mutex. Posting creates the queue on first
 * use, fetching drains it, and closing removes it at once or, while messages still wait, leaves
 * that to the next fetch.
 */
#include "bridge/channels.h"

namespace hl::bridge {

bool Channels::valid_id(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    // The cast is needed because std::isalnum is undefined for a negative char, which a byte of a
    // UTF-8 letter can be.
    for (char c : id)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    return true;
}

void Channels::post(const std::string& id, nlohmann::json message) {
    std::lock_guard lock(mutex_);
    auto& q = queues_[id];
    // With 4096 messages waiting the oldest is dropped, so a slow reader loses the start of the
    // stream, not its end.
    if (q.messages.size() >= kMaxQueued) q.messages.pop_front();
    q.messages.push_back(std::move(message));
}

nlohmann::json Channels::fetch(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto out = nlohmann::json::array();
    auto it = queues_.find(id);
    if (it == queues_.end()) return out;
    for (auto& m : it->second.messages) out.push_back(std::move(m));
    it->second.messages.clear();
    if (it->second.closed) queues_.erase(it);
    return out;
}

std::size_t Channels::unread(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(id);
    return it == queues_.end() ? 0 : it->second.messages.size();
}

void Channels::close(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(id);
    if (it == queues_.end()) return;
    if (it->second.messages.empty()) queues_.erase(it);
    else it->second.closed = true;
}

}  // namespace hl::bridge
