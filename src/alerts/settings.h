#pragma once
// The alert settings as the page edits them: the rule that starts an episode
// and sends its alert, and each channel with its on/off. The members carry
// the wire's names and meaning; the secrets (the ntfy and Gotify tokens, the
// MQTT password) are held here in the clear and leave the core only masked.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/parsed.h"

namespace hl::alerts {

struct AlertRule {
    int vocalizations = 3;    // N, 1–10
    int window_seconds = 60;  // W, 10–600
    int cooldown_minutes = 10;  // 0–120
    bool quiet_mode = false;
    bool alert_on_first_detection = false;
    // Restless periods and door/destruction sounds seen live count toward an
    // episode like a detection; off, only vocalizations do.
    bool count_activity = false;
};

struct NtfySettings {
    bool enabled = false;
    std::string server = "https://ntfy.sh";
    std::string topic;
    std::string token;  // secret
};

struct GotifySettings {
    bool enabled = false;
    std::string server;
    std::string token;  // secret
};

struct WebhookSettings {
    bool enabled = false;
    std::string url;
};

struct MqttSettings {
    bool enabled = false;
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string username;
    std::string password;  // secret
    std::string base_topic = "houndlog";
    bool discovery = true;
    std::string discovery_prefix = "homeassistant";
    bool allow_session_control = false;
};

// Episodes told on this computer too, by the page (it alone knows whether its
// window has the focus, and tells none while it has).
struct DesktopSettings {
    bool enabled = false;
};

struct AlertSettings {
    AlertRule rule;
    NtfySettings ntfy;
    GotifySettings gotify;
    WebhookSettings webhook;
    MqttSettings mqtt;
    DesktopSettings desktop;
};

// The three secrets, as stored apart from the other settings.
struct AlertSecrets {
    std::string ntfy_token;
    std::string gotify_token;
    std::string mqtt_password;
};

AlertSecrets secrets_of(const AlertSettings&);

// What a stored secret reads back as; saving it unchanged keeps the secret.
inline constexpr std::string_view kMaskedSecret = "********";

// The settings in the wire's shape. With `masked`, each stored secret reads
// "********" and a missing one ""; without, the secret members are left out
// (the settings file's shape: the secrets live in a file of their own).
nlohmann::ordered_json settings_json(const AlertSettings&, bool masked);

// Reads settings in the wire's shape and checks every field. Members left out
// take their defaults; a secret member left out or "********" keeps the one in
// `stored`, "" clears it, any other text replaces it. A refusal names the
// field first ("ntfy.topic: …"). Non-empty fields are checked whether or not
// their channel is on, so nothing ill-formed is ever stored; what a channel
// cannot work without (a server, a topic, a token) is required only while it
// is on.
base::Parsed<AlertSettings> read_settings(std::string_view json_text, const AlertSecrets& stored);

}  // namespace hl::alerts
