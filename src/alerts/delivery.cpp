/*
 * Converts channels and delivery outcomes to and from the forms used outside the program.
 * channel_name holds the wire names, and channel_named finds a channel by searching through it.
 * delivery_json and read_delivery are a pair: a member added or renamed in one has to be matched
 * in the other, or stored deliveries no longer read back.
 */
#include "alerts/delivery.h"

namespace hl::alerts {

using nlohmann::json;
using nlohmann::ordered_json;

std::string_view channel_name(Channel c) {
    switch (c) {
        case Channel::Ntfy: return "ntfy";
        case Channel::Gotify: return "gotify";
        case Channel::Webhook: return "webhook";
        case Channel::Mqtt: return "mqtt";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

std::optional<Channel> channel_named(std::string_view name) {
    // The match is exact and case-sensitive. A new channel must join this list too, or its stored
    // deliveries are rejected when read.
    for (Channel c : {Channel::Ntfy, Channel::Gotify, Channel::Webhook, Channel::Mqtt})
        if (channel_name(c) == name) return c;
    return std::nullopt;
}

std::string channel_title(Channel c) {
    switch (c) {
        case Channel::Ntfy: return "ntfy";
        case Channel::Gotify: return "Gotify";
        case Channel::Webhook: return "the webhook";
        case Channel::Mqtt: return "MQTT";
    }
    return "";
}

// status and error are left out when there is nothing to say; a missing status means no server
// answered.
ordered_json result_json(const DeliveryResult& r) {
    ordered_json out{{"ok", r.ok}};
    if (r.status) out["status"] = *r.status;
    if (!r.error.empty()) out["error"] = r.error;
    return out;
}

ordered_json delivery_json(const Delivery& d) {
    ordered_json out{{"channel", channel_name(d.channel)}, {"at", d.at_ms}, {"ok", d.result.ok}};
    if (d.result.status) out["status"] = *d.result.status;
    if (!d.result.error.empty()) out["error"] = d.result.error;
    out["event"] = d.event;
    // Always written, as null when there is no session, because read_delivery requires the key.
    out["sessionId"] = d.session_id ? ordered_json(*d.session_id) : ordered_json();
    out["attempts"] = d.attempts;
    return out;
}

// at() throws on a missing key and get() on a wrong type. Both are json::exception, so any
// misshapen item ends as nullopt and the caller can skip it.
std::optional<Delivery> read_delivery(const json& j) {
    try {
        auto channel = channel_named(j.at("channel").get<std::string>());
        if (!channel) return std::nullopt;
        Delivery d;
        d.channel = *channel;
        d.at_ms = j.at("at").get<std::int64_t>();
        d.result.ok = j.at("ok").get<bool>();
        if (j.contains("status")) d.result.status = j.at("status").get<int>();
        // May be absent, since delivery_json omits an empty error; a value that is not a string
        // still throws.
        d.result.error = j.value("error", "");
        d.event = j.at("event").get<std::string>();
        if (!j.at("sessionId").is_null()) d.session_id = j.at("sessionId").get<std::int64_t>();
        d.attempts = j.at("attempts").get<int>();
        return d;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace hl::alerts
