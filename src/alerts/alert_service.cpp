#include "alerts/alert_service.h"

#include <iostream>
#include <stdexcept>

#include "alerts/channel_requests.h"
#include "alerts/http_send.h"

namespace hl::alerts {

namespace {

std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The one place a failed send becomes the outcome Settings shows.
Attempt try_request(const OutgoingRequest& request, std::chrono::milliseconds timeout,
                    const std::atomic<bool>& cancelled) {
    try {
        return {{true, send_request(request, timeout, cancelled), {}}, false};
    } catch (const SendFailure& f) {
        return {{false, f.status, f.what()}, f.retryable};
    } catch (const std::exception& e) {
        return {{false, std::nullopt, e.what()}, false};
    }
}

bool enabled(Channel c, const AlertSettings& s) {
    switch (c) {
        case Channel::Ntfy: return s.ntfy.enabled;
        case Channel::Gotify: return s.gotify.enabled;
        case Channel::Webhook: return s.webhook.enabled;
        case Channel::Mqtt: return s.mqtt.enabled;
    }
    return false;
}

std::string switched_off(Channel c) {
    // ntfy writes its name in lower case, even first in a sentence.
    std::string name = c == Channel::Webhook ? "The webhook" : channel_title(c);
    return name + " is switched off";
}

// Logs say which channel failed and how, never where to: a webhook's
// address or an ntfy topic is as good as a password.
void log_failure(const Delivery& d) {
    if (d.result.ok) return;
    std::cerr << ("houndlog: alert (" + d.event + ") via " + std::string(channel_name(d.channel)) + " failed after " +
                  std::to_string(d.attempts) + (d.attempts == 1 ? " try: " : " tries: ") + d.result.error + "\n");
}

}  // namespace

AlertService::AlertService(const std::filesystem::path& data_dir, MqttHooks mqtt, RetryPolicy policy,
                           std::function<void(const Delivery&)> on_delivery)
    : store_(data_dir), mqtt_(std::move(mqtt)), policy_(policy), log_(data_dir, std::move(on_delivery)) {
    if (mqtt_.configure) {
        // Without settings the client stays unconfigured; the save that
        // fixes them configures it.
        std::optional<MqttSettings> mqtt_settings;
        try {
            std::lock_guard lock(mutex_);
            mqtt_settings = current().mqtt;
        } catch (const std::exception& e) {
            std::cerr << ("houndlog: MQTT not configured: " + std::string(e.what()) + "\n");
        }
        if (mqtt_settings) mqtt_.configure(*mqtt_settings);
    }
}

AlertService::~AlertService() { stop(); }

void AlertService::stop() {
    stopping_ = true;
    std::map<Channel, std::unique_ptr<DeliveryQueue>> queues;
    {
        std::lock_guard lock(mutex_);
        queues.swap(queues_);
    }
    for (auto& entry : queues) entry.second->stop();
}

AlertSettings AlertService::current() {
    if (!settings_) settings_ = store_.load();
    return *settings_;
}

nlohmann::ordered_json AlertService::settings() {
    std::lock_guard lock(mutex_);
    return settings_json(current(), true);
}

nlohmann::ordered_json AlertService::save_settings(std::string_view text) {
    AlertSettings saved;
    {
        std::lock_guard lock(mutex_);
        // A settings file that cannot be read must not keep the owner from
        // saving new settings; the secrets are kept when their file reads.
        AlertSecrets stored;
        try {
            stored = secrets_of(current());
        } catch (const std::exception&) {
            try {
                stored = store_.load_secrets();
            } catch (const std::exception&) {
            }
        }
        auto parsed = read_settings(text, stored);
        if (!parsed) throw std::runtime_error(parsed.reason());
        store_.save(parsed.value());
        settings_ = parsed.value();
        saved = *settings_;
    }
    // Outside the lock: a client that takes its time holds up no send.
    if (mqtt_.configure) mqtt_.configure(saved.mqtt);
    return settings_json(saved, true);
}

DeliveryResult AlertService::send_test(std::string_view name) {
    const auto channel = channel_named(name);
    if (!channel)
        throw std::runtime_error("`" + std::string(name) + "` is not an alert channel (ntfy, gotify, webhook or mqtt)");
    if (*channel == Channel::Mqtt && !mqtt_.test) return {false, std::nullopt, "MQTT is not available"};
    AlertSettings s;
    {
        std::lock_guard lock(mutex_);
        s = current();
    }
    if (!enabled(*channel, s)) return {false, std::nullopt, switched_off(*channel)};
    DeliveryResult result =
        *channel == Channel::Mqtt ? mqtt_.test(s.mqtt)
                                  : try_request(test_request(*channel, s), policy_.request_timeout, stopping_).result;
    const Delivery d{*channel, wall_ms(), result, "test", std::nullopt, 1};
    log_failure(d);
    log_.record(d);
    return result;
}

int AlertService::send(const Alert& alert) {
    std::lock_guard lock(mutex_);
    if (stopping_) return 0;
    const AlertSettings s = current();
    int queued = 0;
    for (Channel c : kHttpChannels) {
        if (!enabled(c, s)) continue;
        auto& queue = queues_[c];
        if (!queue)
            queue = std::make_unique<DeliveryQueue>(c, policy_, [this](const Delivery& d) {
                log_failure(d);
                log_.record(d);
            });
        // Built now: a later save changes where later alerts go, not this one.
        OutgoingRequest request = alert_request(c, s, alert);
        queue->push({[request = std::move(request)](std::chrono::milliseconds timeout, const std::atomic<bool>& cancelled) {
                         return try_request(request, timeout, cancelled);
                     },
                     alert.event, alert.session_id});
        ++queued;
    }
    return queued;
}

void AlertService::publish_session_event(const std::string& event_json) {
    if (mqtt_.publish) mqtt_.publish(event_json);
}

std::vector<Delivery> AlertService::deliveries() { return log_.recent(); }

}  // namespace hl::alerts
