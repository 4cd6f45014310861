#pragma once
// Binds the monitor server's commands (server life, remote control, feeds).
#include "bridge/command_table.h"
#include "platform/runtime.h"
#include "platform/services.h"

namespace hl::monitor_server {
void bind_commands(bridge::CommandTable& table, const platform::ServiceContext& context, platform::Runtime& runtime);
}  // namespace hl::monitor_server
