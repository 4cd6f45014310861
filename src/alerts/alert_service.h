#pragma once
// Distress alerts in the core: the settings and their secrets, a delivery
// queue per HTTP channel (ntfy, Gotify, webhook), the test sends, the recent
// deliveries, and the hooks through which the host's MQTT client hears the
// settings and the session's events. Owned by the host; every member may be
// called from any thread.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alerts/alert.h"
#include "alerts/delivery.h"
#include "alerts/delivery_log.h"
#include "alerts/delivery_queue.h"
#include "alerts/settings.h"
#include "alerts/settings_store.h"

namespace hl::alerts {

// What the host's MQTT client offers; any of them may be missing.
struct MqttHooks {
    // The MQTT settings with the password in the clear: when the service
    // starts and after every save.
    std::function<void(const MqttSettings&)> configure;
    // A session event, as the page sent it (minified JSON).
    std::function<void(const std::string& event_json)> publish;
    // Connects with these settings and answers how that went.
    std::function<DeliveryResult(const MqttSettings&)> test;
};

class AlertService {
public:
    // `on_delivery` hears of every recorded delivery (tests wait on it).
    explicit AlertService(const std::filesystem::path& data_dir, MqttHooks mqtt = {}, RetryPolicy policy = {},
                          std::function<void(const Delivery&)> on_delivery = {});
    ~AlertService();  // stop()
    AlertService(const AlertService&) = delete;
    AlertService& operator=(const AlertService&) = delete;

    // The stored settings, secrets masked.
    nlohmann::ordered_json settings();
    // Checks and stores all of `settings_json` or nothing; answers the stored
    // settings, masked. Throws std::runtime_error naming the refused field,
    // or the file that could not be written.
    nlohmann::ordered_json save_settings(std::string_view settings_json);

    // One try now on `channel` with the saved settings, recorded as a "test"
    // delivery when anything was sent. Throws for a name that is no channel.
    DeliveryResult send_test(std::string_view channel);

    // Queues `alert` on every HTTP channel that is on; answers how many.
    int send(const Alert&);

    void publish_session_event(const std::string& event_json);

    std::vector<Delivery> deliveries();

    // Ends the sends in flight at once and drops the waiting ones. Later
    // sends are refused quietly; the process is quitting.
    void stop();

private:
    AlertSettings current();  // under mutex_

    const SettingsStore store_;
    const MqttHooks mqtt_;
    const RetryPolicy policy_;
    DeliveryLog log_;
    std::mutex mutex_;
    std::optional<AlertSettings> settings_;
    std::map<Channel, std::unique_ptr<DeliveryQueue>> queues_;
    std::atomic<bool> stopping_{false};
};

}  // namespace hl::alerts
