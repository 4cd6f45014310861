#include "bridge/channels.h"
#include "platform/services.h"

namespace hl::platform {

void register_channel_service(bridge::PluginRegistry& r, bridge::Channels& channels) {
    r.add("channel", "fetch", bridge::Kind::Sync, [&channels](const nlohmann::json& a) {
        auto it = a.find("id");
        if (it == a.end() || !it->is_string() || !bridge::Channels::valid_id(it->get<std::string>()))
            return bridge::Outcome::failure("missing or invalid `id`");
        return bridge::Outcome::value(channels.fetch(it->get<std::string>()));
    });
}

}  // namespace hl::platform
