#pragma once
// The channels an alert goes out on, and what became of each send: the
// answer one channel gave (the test command answers it) and the delivery as
// Settings lists it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hl::alerts {

enum class Channel { Ntfy, Gotify, Webhook, Mqtt };

// Those the core sends alerts to over HTTP; MQTT hears of episodes through
// the session's events instead.
inline constexpr Channel kHttpChannels[] = {Channel::Ntfy, Channel::Gotify, Channel::Webhook};

// The wire's name ("ntfy", "gotify", "webhook", "mqtt").
std::string_view channel_name(Channel);
std::optional<Channel> channel_named(std::string_view name);
// As a sentence names it ("Gotify", "the webhook").
std::string channel_title(Channel);

struct DeliveryResult {
    bool ok = false;
    std::optional<int> status;  // the server's HTTP status, when one answered
    std::string error;          // what failed, as the user reads it; "" when ok
};

// {"ok":…,"status"?:…,"error"?:…}
nlohmann::ordered_json result_json(const DeliveryResult&);

struct Delivery {
    Channel channel = Channel::Ntfy;
    std::int64_t at_ms = 0;  // wall clock of the final outcome
    DeliveryResult result;
    std::string event;  // "episode", "first_detection" or "test"
    std::optional<std::int64_t> session_id;
    int attempts = 1;
};

// {"channel","at","ok","status"?,"error"?,"event","sessionId","attempts"}
nlohmann::ordered_json delivery_json(const Delivery&);
// Back from delivery_json's shape; nothing when it is not one.
std::optional<Delivery> read_delivery(const nlohmann::json&);

}  // namespace hl::alerts
