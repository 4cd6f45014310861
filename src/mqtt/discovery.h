#pragma once
// Home Assistant's MQTT discovery: one retained config per entity under
// <prefix>/<component>/<node id>/<object id>/config, all naming one device
// (the installation's stable id) and the link's availability topic. Pure.
#include <string>
#include <string_view>
#include <vector>

#include "mqtt/link_settings.h"
#include "mqtt/message.h"
#include "mqtt/topics.h"

namespace hl::mqtt {

// The device's node id: "houndlog_" and its id, with every character Home
// Assistant refuses in a topic's node id ([^A-Za-z0-9_-]) as "_".
std::string node_id(std::string_view device_id);

// Session running, Distress (binary sensors), Vocalizations, Calm score
// (sensors), Vocalization (event), Monitoring (switch on <base>/session/set).
std::vector<Message> discovery_configs(const Device& device, const Topics& topics, std::string_view prefix);

// The same topics with empty retained payloads: Home Assistant removes an
// entity whose config turns empty, and the broker forgets the config it kept.
// Sent while discovery is off, so turning it off takes the device away.
std::vector<Message> discovery_removals(const Device& device, const Topics& topics, std::string_view prefix);

}  // namespace hl::mqtt
