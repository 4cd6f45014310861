/*
 * Describes the HTTP request for each channel without sending it. alert_request and test_request
 * pick a builder by channel: the first passes on the alert's own texts or JSON, the second fixed
 * test content. Both use the same builders, so a test message takes the same address and
 * credentials as a real alert. Asking either for MQTT throws.
 */
#include "alerts/channel_requests.h"

#include <stdexcept>

#include "alerts/alert_text.h"
#include "alerts/header_value.h"

namespace hl::alerts {

namespace {

// The server's address with the channel's path after it, "/" between them
// however the owner typed the server.
std::string joined(std::string server, const std::string& path) {
    while (!server.empty() && server.back() == '/') server.pop_back();
    return server + "/" + path;
}

}  // namespace

// The picture decides where the text goes. The JPEG takes up the body, so the text moves to a
// header; without a picture the text is the body.
OutgoingRequest ntfy_request(const NtfySettings& s, const std::string& title, const std::string& text,
                             const std::optional<std::string>& jpeg) {
    OutgoingRequest r;
    r.url = joined(s.server, s.topic);
    // The title can hold the dog's name, so it passes through header_value; the other two values
    // are fixed ASCII.
    r.headers = {{"Title", header_value(title)}, {"Priority", "high"}, {"Tags", "dog,warning"}};
    // With no token the header is left out altogether, not sent with an empty Bearer.
    if (!s.token.empty()) r.headers.emplace_back("Authorization", "Bearer " + s.token);
    if (jpeg) {
        r.method = "PUT";
        r.headers.emplace_back("Filename", "snapshot.jpg");
        // As a header the text must be cleaned and, if not ASCII, encoded; as a body in the other
        // branch it goes out unchanged in UTF-8.
        r.headers.emplace_back("Message", header_value(text));
        r.headers.emplace_back("Content-Type", "image/jpeg");
        r.body = *jpeg;
    } else {
        r.method = "POST";
        r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        r.body = text;
    }
    return r;
}

OutgoingRequest gotify_request(const GotifySettings& s, const std::string& title, const std::string& text) {
    OutgoingRequest r;
    r.method = "POST";
    r.url = joined(s.server, "message");
    // In a header rather than the query, so no server log records the token.
    r.headers = {{"X-Gotify-Key", s.token}, {"Content-Type", "application/json"}};
    // By default dump throws on invalid UTF-8. The replace handler puts U+FFFD in its place, so a
    // name with broken bytes still goes out.
    r.body = nlohmann::ordered_json{{"title", title}, {"message", text}, {"priority", kGotifyPriority}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    return r;
}

OutgoingRequest webhook_request(const WebhookSettings& s, const std::string& json_body) {
    // Filled by position: method, url, headers, body. Reordering the strings in OutgoingRequest
    // would still compile and mix them up.
    return {"POST", s.url, {{"Content-Type", "application/json"}}, json_body};
}

// The channel must be one of kHttpChannels. The webhook does not use the two texts; it sends the
// alert's JSON instead.
OutgoingRequest alert_request(Channel channel, const AlertSettings& s, const Alert& alert) {
    const std::string title = alert_title(alert), text = alert_body(alert);
    switch (channel) {
        case Channel::Ntfy: return ntfy_request(s.ntfy, title, text, alert.snapshot_jpeg);
        case Channel::Gotify: return gotify_request(s.gotify, title, text);
        case Channel::Webhook:
            return webhook_request(s.webhook,
                                   alert_json(alert).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        // Listed by name and with no default label, so a compiler that checks enum switches can
        // point here when a channel is added.
        case Channel::Mqtt: break;
    }
    throw std::logic_error("MQTT alerts are not sent over HTTP");
}

OutgoingRequest test_request(Channel channel, const AlertSettings& s) {
    switch (channel) {
        case Channel::Ntfy: return ntfy_request(s.ntfy, kTestTitle, kTestBody, std::nullopt);
        case Channel::Gotify: return gotify_request(s.gotify, kTestTitle, kTestBody);
        case Channel::Webhook: {
            // Members without a value are null, not absent, so a receiver finds the keys it reads.
            // Every item is a pair that starts with a string, which makes the library build an
            // object rather than an array. The strings are plain ASCII, so dump needs no replace
            // handler.
            const nlohmann::ordered_json test{{"event", "test"},       {"dog", nullptr},
                                              {"sessionId", nullptr},  {"sessionStartedAt", nullptr},
                                              {"offsetMs", nullptr},   {"vocalizations", nlohmann::json::array()},
                                              {"snapshotJpegBase64", nullptr}};
            return webhook_request(s.webhook, test.dump());
        }
        case Channel::Mqtt: break;
    }
    throw std::logic_error("MQTT is tested through its hook");
}

}  // namespace hl::alerts
