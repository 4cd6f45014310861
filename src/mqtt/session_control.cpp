/*
 * Compares the whole payload, case included, so "on" gives nullopt.
 */
#include "mqtt/session_control.h"

namespace hl::mqtt {

std::optional<bool> session_request(std::string_view payload) {
    if (payload == "ON") return true;
    if (payload == "OFF") return false;
    return std::nullopt;
}

}  // namespace hl::mqtt
