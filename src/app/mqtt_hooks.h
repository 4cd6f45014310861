#pragma once
// The MQTT link behind the alerts service: the owner's MQTT settings reach
// the link, the page's session events are published through it, and a
// session asked for on <base>/session/set reaches the page the way a phone's
// request does.
#include <filesystem>
#include <memory>

#include "alerts/alert_service.h"
#include "monitor_server/commands.h"
#include "mqtt/link.h"

namespace hl::app {

// One installation's device for Home Assistant: its id is kept in
// `data_dir`/mqtt_device_id, made once, so entities keep their history.
mqtt::Device mqtt_device(const std::filesystem::path& data_dir, std::string_view version);

// The link, its requests handed to `requests`.
std::shared_ptr<mqtt::Link> make_mqtt_link(mqtt::Device device, std::shared_ptr<monitor_server::SessionRequests> requests);

alerts::MqttHooks mqtt_hooks(std::shared_ptr<mqtt::Link> link);

}  // namespace hl::app
