/*
 * Tests host, port, base topic and, with discovery on, its prefix, and reports the first problem
 * met in that order.
 */
#include "mqtt/settings_check.h"

namespace hl::mqtt {

namespace {

// A topic we publish under: not empty, no wildcard, no leading "/".
bool usable_topic_root(const std::string& topic) {
    // The empty test must come first, because front() on an empty string is undefined.
    return !topic.empty() && topic.front() != '/' && topic.find_first_of("+#") == std::string::npos;
}

}  // namespace

std::string settings_problem(const LinkSettings& settings) {
    if (settings.host.empty()) return "MQTT broker host: empty";
    if (settings.port == 0) return "MQTT broker port: must be 1-65535";
    if (!usable_topic_root(settings.base_topic))
        return "MQTT base topic `" + settings.base_topic + "`: it may not be empty, hold + or # or start with /";
    // With discovery off the prefix goes unchecked.
    if (settings.discovery && !usable_topic_root(settings.discovery_prefix))
        return "MQTT discovery prefix `" + settings.discovery_prefix +
               "`: it may not be empty, hold + or # or start with /";
    return "";
}

}  // namespace hl::mqtt
