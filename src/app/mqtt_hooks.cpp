#include "app/mqtt_hooks.h"

#include <chrono>
#include <iostream>
#include <regex>

#include "base/file_io.h"
#include "base/token.h"

namespace hl::app {

namespace {

mqtt::LinkSettings link_settings(const alerts::MqttSettings& s) {
    mqtt::LinkSettings out;
    out.host = s.host;
    out.port = static_cast<std::uint16_t>(s.port);  // 1–65535, checked when saved
    out.tls = s.tls;
    out.username = s.username;
    out.password = s.password;
    out.base_topic = s.base_topic;
    out.discovery = s.discovery;
    out.discovery_prefix = s.discovery_prefix;
    out.allow_session_control = s.allow_session_control;
    return out;
}

constexpr auto kTestTimeout = std::chrono::seconds(10);

}  // namespace

mqtt::Device mqtt_device(const std::filesystem::path& data_dir, std::string_view version) {
    const auto file = data_dir / "mqtt_device_id";
    std::string id;
    try {
        id = base::read_file(file);
    } catch (const std::exception&) {
    }
    // Anything but the id this function wrote is made anew: the id goes into
    // topic names, where only these characters are safe.
    if (!std::regex_match(id, std::regex("[0-9a-f]{16}"))) {
        id = base::random_token(8);
        try {
            base::replace_file(file, id, 0600);
        } catch (const std::exception& e) {
            // Home Assistant then sees a new device at the next start; MQTT still works.
            std::cerr << "MQTT: cannot keep the device id in " << file.string() << ": " << e.what() << "\n";
        }
    }
    return {id, "HoundLog", std::string(version)};
}

std::shared_ptr<mqtt::Link> make_mqtt_link(mqtt::Device device, std::shared_ptr<monitor_server::SessionRequests> requests) {
    return std::make_shared<mqtt::Link>(std::move(device), [requests](bool start) { requests->ask(start); });
}

alerts::MqttHooks mqtt_hooks(std::shared_ptr<mqtt::Link> link) {
    alerts::MqttHooks hooks;
    hooks.configure = [link](const alerts::MqttSettings& settings) {
        try {
            link->configure(settings.enabled ? std::optional(link_settings(settings)) : std::nullopt);
        } catch (const std::exception& e) {
            // The settings were checked when saved; a link that still refuses
            // them stays off, and saying so is all that is left to do.
            std::cerr << "MQTT: not connecting to " << settings.host << ":" << settings.port << ": " << e.what() << "\n";
        }
    };
    hooks.publish = [link](const std::string& event_json) { link->publish_event(event_json); };
    hooks.test = [](const alerts::MqttSettings& settings) {
        const auto result = mqtt::Link::test(link_settings(settings), kTestTimeout);
        return alerts::DeliveryResult{result.ok, std::nullopt, result.ok ? std::string() : result.error};
    };
    return hooks;
}

}  // namespace hl::app
