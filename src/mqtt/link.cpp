/*
 * Owns the current connection and routes session events to it. configure() takes the old
 * connection down completely before it makes the next, so two never run at once. publish_event()
 * turns an event into messages, stores the retained ones whether or not a connection exists, and
 * then hands all of them to the connection if there is one. The shared mutex guards the connection
 * pointer, the base topic and the retained state.
 */
#include "mqtt/link.h"

#include <iostream>
#include <stdexcept>
#include <vector>

#include "mqtt/connection.h"
#include "mqtt/event_messages.h"
#include "mqtt/settings_check.h"

namespace hl::mqtt {

// The connection holds references to on_request, log and shared, so it is declared after them and
// destroyed before them.
struct Link::State {
    Device device;
    SessionRequest on_request;
    Log log;
    std::mutex configuring;  // one configure() at a time
    LinkShared shared;
    // Under shared.mutex:
    std::string base_topic = LinkSettings{}.base_topic;
    std::unique_ptr<Connection> connection;
};

Link::Link(Device device, SessionRequest on_request, Log log) : state_(std::make_unique<State>()) {
    state_->device = std::move(device);
    state_->on_request = std::move(on_request);
    state_->log = log ? std::move(log) : Log([](const std::string& line) { std::cerr << ("MQTT: " + line + "\n"); });
}

Link::~Link() { configure(std::nullopt); }

void Link::configure(std::optional<LinkSettings> settings) {
    std::lock_guard one_at_a_time(state_->configuring);
    std::unique_ptr<Connection> old;
    {
        std::lock_guard lock(state_->shared.mutex);
        old = std::move(state_->connection);
    }
    old.reset();  // takes the lock to say offline; never under it
    // The old connection is gone by now, so settings refused below leave the link off rather than
    // on the old ones.
    if (!settings) return;
    if (const std::string refused = settings_problem(*settings); !refused.empty()) throw std::runtime_error(refused);
    auto connection = std::make_unique<Connection>(*settings, state_->device, state_->on_request, state_->log,
                                                   state_->shared);
    // Topic and connection change under one lock, so publish_event never pairs the new connection
    // with the old base topic.
    std::lock_guard lock(state_->shared.mutex);
    state_->base_topic = settings->base_topic;
    state_->connection = std::move(connection);
}

void Link::publish_event(std::string_view event_json) {
    std::lock_guard lock(state_->shared.mutex);
    const auto messages = messages_for_event(event_json, topics_under(state_->base_topic));
    // Thrown before anything is kept or sent, so a refused event leaves the retained state as it
    // was.
    if (!messages) throw std::runtime_error("Cannot publish the session event: " + messages.reason());
    for (const Message& m : messages.value()) state_->shared.retained.keep(m, state_->base_topic);
    if (state_->connection) state_->connection->send(messages.value());
}

Link::Status Link::status() const {
    std::lock_guard lock(state_->shared.mutex);
    return state_->connection ? state_->connection->status() : Status{false, ""};
}

}  // namespace hl::mqtt
