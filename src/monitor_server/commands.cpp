#include "monitor_server/commands.h"

namespace hl::monitor_server {
void bind_commands(bridge::CommandTable&, const platform::ServiceContext&, platform::Runtime&) {}
}  // namespace hl::monitor_server
