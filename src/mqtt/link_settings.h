#pragma once
// What the link is told to connect with and whom it announces. The alerts
// service fills LinkSettings from the owner's settings and secrets file.
#include <cstdint>
#include <string>

namespace hl::mqtt {

struct LinkSettings {
    std::string host;
    std::uint16_t port = 1883;
    bool tls = false;
    std::string username, password;  // password in clear, from the secrets file; never logged
    std::string base_topic = "houndlog";
    bool discovery = true;
    std::string discovery_prefix = "homeassistant";
    bool allow_session_control = false;
};

// One installation as Home Assistant lists it. The id stays the same from run
// to run (the caller keeps it), so entities keep their history and names.
struct Device {
    std::string id;
    std::string name;
    std::string version;
};

// A connection test's outcome; error names the cause (refused, not
// authorised, timeout, TLS…) with the broker's address.
struct TestResult {
    bool ok;
    std::string error;
};

}  // namespace hl::mqtt
