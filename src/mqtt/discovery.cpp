/*
 * Builds the retained config messages that announce one device and its entities to Home Assistant.
 * A table lists what is particular to each entity, and one loop adds what they share: name, unique
 * id, availability, device and origin. The node id ties these together, as it appears in the
 * topic, the unique id and the device's identifiers. Removals are derived from the same configs,
 * so both cover the same topics.
 */
#include "mqtt/discovery.h"

#include <nlohmann/json.hpp>

#include "mqtt/event_messages.h"

namespace hl::mqtt {

namespace {

using Json = nlohmann::ordered_json;

// Each byte is tested by itself, so a character of two UTF-8 bytes fails twice and becomes "__" in
// node_id.
bool allowed_in_node_id(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// One row of the table below; fields holds only what differs between entities, as a JSON object
// that is merged into the config.
struct Entity {
    const char* component;  // binary_sensor, sensor, event, switch
    const char* object_id;
    const char* name;
    Json fields;
};

}  // namespace

// One character out for each byte in: "a b.1" gives "houndlog_a_b_1". A changed result gives every
// entity a new unique_id and a new topic.
std::string node_id(std::string_view device_id) {
    std::string id = "houndlog_";
    for (char c : device_id) id += allowed_in_node_id(c) ? c : '_';
    return id;
}

std::vector<Message> discovery_configs(const Device& device, const Topics& topics, std::string_view prefix) {
    const std::string node = node_id(device.id);
    const Json device_block = {
        {"identifiers", Json::array({node})},
        {"name", device.name},
        {"manufacturer", "HoundLog"},
        {"model", "HoundLog desktop"},
        {"sw_version", device.version},
    };
    const Json origin = {{"name", "HoundLog"}, {"sw_version", device.version}};

    Json event_types = Json::array();
    // The same list messages_for_event checks against, so a type it lets through is one the event
    // entity has declared.
    for (std::string_view type : vocalization_types()) event_types.push_back(type);

    const std::vector<Entity> entities{
        {"binary_sensor", "session_running", "Session running",
         {{"state_topic", topics.session}, {"payload_on", "ON"}, {"payload_off", "OFF"}, {"device_class", "running"}}},
        {"binary_sensor", "distress", "Distress",
         {{"state_topic", topics.distress}, {"payload_on", "ON"}, {"payload_off", "OFF"}, {"device_class", "problem"},
          {"json_attributes_topic", topics.episode}}},
        {"sensor", "vocalizations", "Vocalizations",
         {{"state_topic", topics.stats}, {"value_template", "{{ value_json.vocalizations }}"},
          {"state_class", "total_increasing"}, {"icon", "mdi:dog"}}},
        // A report without a score (an unmonitored session) renders "None",
        // which Home Assistant shows as unknown.
        {"sensor", "calm_score", "Calm score",
         {{"state_topic", topics.last_report}, {"value_template", "{{ value_json.calmScore }}"},
          {"json_attributes_topic", topics.last_report}, {"state_class", "measurement"}, {"icon", "mdi:emoticon-happy"}}},
        {"event", "vocalization", "Vocalization",
         {{"state_topic", topics.vocalization}, {"event_types", event_types}, {"icon", "mdi:dog-side"}}},
        {"switch", "monitoring", "Monitoring",
         {{"command_topic", topics.session_set}, {"state_topic", topics.session}, {"payload_on", "ON"},
          {"payload_off", "OFF"}, {"state_on", "ON"}, {"state_off", "OFF"}, {"optimistic", false},
          {"icon", "mdi:microphone"}}},
    };

    std::vector<Message> configs;
    configs.reserve(entities.size());
    for (const Entity& e : entities) {
        Json config = {
            {"name", e.name},
            {"unique_id", node + "_" + e.object_id},
        };
        // Merged after name and unique_id, so a row that used one of those keys would replace it;
        // the shared keys set below would in turn replace a row's.
        for (const auto& field : e.fields.items()) config[field.key()] = field.value();
        config["availability_topic"] = topics.available;
        config["payload_available"] = "online";
        config["payload_not_available"] = "offline";
        config["device"] = device_block;
        config["origin"] = origin;
        // With prefix "homeassistant" and device id "ab1", the calm score goes to
        // homeassistant/sensor/houndlog_ab1/calm_score/config.
        configs.push_back(Message{std::string(prefix) + "/" + e.component + "/" + node + "/" + e.object_id + "/config",
                                  config.dump(), true});
    }
    return configs;
}

std::vector<Message> discovery_removals(const Device& device, const Topics& topics, std::string_view prefix) {
    std::vector<Message> removals = discovery_configs(device, topics, prefix);
    // Topic and retained flag stay as they are; the flag is what makes the empty payload clear the
    // broker's copy.
    for (Message& m : removals) m.payload.clear();
    return removals;
}

}  // namespace hl::mqtt
