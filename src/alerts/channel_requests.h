#pragma once
// The HTTP request each channel's server expects, built from the settings
// and the alert's texts; pure, so what goes on the wire is checked without a
// server. ntfy: POST <server>/<topic> with the text as the body, or with the
// camera's picture a PUT of the JPEG (Filename header, the text in the
// Message header); Title, Priority: high, Tags; Authorization: Bearer with a
// token. Gotify: POST <server>/message, the token in X-Gotify-Key, JSON
// {title, message, priority}. Webhook: POST of the alert's JSON.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "alerts/alert.h"
#include "alerts/delivery.h"
#include "alerts/settings.h"

namespace hl::alerts {

struct OutgoingRequest {
    std::string method;  // "POST" or "PUT"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Gotify's priorities run 0–10; from 8 on its app alerts loudly.
inline constexpr int kGotifyPriority = 8;

OutgoingRequest ntfy_request(const NtfySettings&, const std::string& title, const std::string& text,
                             const std::optional<std::string>& jpeg);
OutgoingRequest gotify_request(const GotifySettings&, const std::string& title, const std::string& text);
OutgoingRequest webhook_request(const WebhookSettings&, const std::string& json_body);

// `alert` on one of the HTTP channels.
OutgoingRequest alert_request(Channel, const AlertSettings&, const Alert&);

// The channel's test message. The webhook's is the alert's shape with
// "event":"test" and no dog, session or vocalizations.
OutgoingRequest test_request(Channel, const AlertSettings&);

}  // namespace hl::alerts
