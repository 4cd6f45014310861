// Holds a connected MQTT link until it is killed: the last-will test kills it
// with SIGKILL, so the link never says goodbye.
//   mqtt_link_holder PORT BASE_TOPIC
#include <unistd.h>

#include <cstdio>
#include <string>

#include "mqtt/link.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mqtt_link_holder PORT BASE_TOPIC\n");
        return 2;
    }
    hl::mqtt::Link link({"holder", "HoundLog holder", "0"}, nullptr);
    hl::mqtt::LinkSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<std::uint16_t>(std::stoi(argv[1]));
    settings.base_topic = argv[2];
    settings.discovery = false;
    link.configure(settings);
    link.publish_event(R"({"kind":"session","running":true,"sessionId":1,"dog":"Rex"})");
    for (;;) pause();
}
