#include "monitor_server/state.h"

#include "monitor_server/phone_page.h"

namespace hl::monitor_server {

MonitorState::MonitorState(std::string pet_name_, std::uint16_t port_, std::string pairing_key_)
    : pet_name(std::move(pet_name_)),
      port(port_),
      pairing_key(std::move(pairing_key_)),
      page(render_phone_page(pet_name, port)),
      page_csp(phone_page_csp(page)) {}

void MonitorState::set_session_active(bool active) {
    // Published under the flag's lock: a status read that sees false comes
    // after the end message is on the feed.
    session_active.with_lock([&](bool& value) {
        value = active;
        if (!active) stats_feed->publish(std::string(kSessionEndedMessage));
    });
}

}  // namespace hl::monitor_server
