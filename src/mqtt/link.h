#pragma once
// The MQTT link: one connection to the owner's broker at a time, kept up on a
// thread of its own, that publishes the live session's events, announces the
// app to Home Assistant and hands session requests from <base>/session/set
// back to the app when the owner allowed it. Nothing here waits on the
// network for its caller: events are sent when connected and otherwise
// dropped, but the retained state (available, session, distress,
// last_report, discovery) is kept and sent again on every (re)connection.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mqtt/link_settings.h"

namespace hl::mqtt {

class Link {
public:
    // From <base>/session/set, only when allowed; called on the link's thread,
    // so it hands the request on and returns: it may publish events, but
    // calling configure() or destroying the link from it would wait for itself.
    using SessionRequest = std::function<void(bool start)>;
    // One line a time, from either thread; by default standard error, "MQTT: …".
    using Log = std::function<void(const std::string& line)>;

    Link(Device device, SessionRequest on_request, Log log = {});
    ~Link();  // publishes offline, disconnects, joins
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // nullopt: off (publish offline, disconnect); new settings: reconnect with
    // them. Throws std::runtime_error naming the field for settings no broker
    // could take (no host, a base topic or prefix with + or #); the link is
    // off then.
    void configure(std::optional<LinkSettings> settings);

    // The page's session events (ui/src/platform/alerts.ts, SessionEvent),
    // routed by "kind". Throws std::runtime_error("Cannot publish the session
    // event: why") for an event that is not one, whether connected or not.
    void publish_event(std::string_view event_json);

    // Connects, waits for the CONNACK and disconnects, at most `timeout`
    // after the address is resolved.
    static TestResult test(const LinkSettings& settings, std::chrono::milliseconds timeout);

    struct Status {
        bool connected;
        std::string last_error;
    };
    Status status() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace hl::mqtt
