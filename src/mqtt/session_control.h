#pragma once
// What a message on <base>/session/set asks for: "ON" starts a session,
// "OFF" finishes it (Home Assistant's switch payloads). Pure.
#include <optional>
#include <string_view>

namespace hl::mqtt {

// true to start, false to finish, nullopt for any other payload.
std::optional<bool> session_request(std::string_view payload);

}  // namespace hl::mqtt
