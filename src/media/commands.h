#pragma once
// Binds the media file commands and the external media tool commands.
#include "bridge/command_table.h"
#include "platform/runtime.h"
#include "platform/services.h"

namespace hl::media {
void bind_commands(bridge::CommandTable& table, const platform::ServiceContext& context);
}  // namespace hl::media
