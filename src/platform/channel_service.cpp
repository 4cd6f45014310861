/*
 * Passes a fetch call's `id` on to Channels once it proves to be valid text, and throws otherwise;
 * the handler holds a reference, so the Channels object must outlive its registration.
 */
#include <stdexcept>

#include "bridge/channels.h"
#include "bridge/plugin_args.h"
#include "platform/services.h"

namespace hl::platform {

void register_channel_service(bridge::PluginRegistry& r, bridge::Channels& channels) {
    r.add("channel", "fetch", bridge::Kind::Sync, {{"id", bridge::PluginArgType::Text}}, [&channels](const nlohmann::json& a) {
        auto it = a.find("id");
        if (it == a.end() || !it->is_string() || !bridge::Channels::valid_id(it->get<std::string>()))
            throw std::runtime_error("missing or invalid `id`");
        return bridge::Outcome::value(channels.fetch(it->get<std::string>()));
    });
}

}  // namespace hl::platform
