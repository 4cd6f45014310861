#pragma once
// Event channels from the core to the page. The page names a channel when it
// starts a long call (an update download) and fetches what has been posted
// with "plugin:channel|fetch" until the call settles; nothing is pushed, so
// the window and serve mode carry events the same way.
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>


namespace hl::bridge {

// One per running application (the host owns it): the updater posts, the
// channel service reads.
class Channels {
public:
    // Ids are chosen by the page: 1 to 64 letters, digits, '-' or '_'.
    static bool valid_id(const std::string& id);

    void post(const std::string& id, nlohmann::json message);
    // Everything posted since the last fetch; a channel that was closed is
    // forgotten once it has been read empty.
    nlohmann::json fetch(const std::string& id);
    void close(const std::string& id);
    // How many messages wait unread on the channel.
    std::size_t unread(const std::string& id);

private:
    struct Queue {
        std::deque<nlohmann::json> messages;
        bool closed = false;
    };
    // A page that stops reading must not grow the core without bound.
    static constexpr std::size_t kMaxQueued = 4096;
    std::mutex mutex_;
    std::map<std::string, Queue> queues_;
};

}  // namespace hl::bridge
