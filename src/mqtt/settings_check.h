#pragma once
// The settings no broker could take, checked before connecting. Pure.
#include <string>

#include "mqtt/link_settings.h"

namespace hl::mqtt {

// "" when the settings can be tried, else what is wrong, naming the field.
std::string settings_problem(const LinkSettings& settings);

}  // namespace hl::mqtt
