#pragma once
// Binds the desktop's commands: whether the computer is kept awake, and
// desktop notifications.
#include "bridge/command_table.h"
#include "desktop/notifier.h"
#include "desktop/sleep_inhibitor.h"

namespace hl::desktop {
// Both must outlive the table.
void bind_commands(bridge::CommandTable& table, SleepInhibitor& keep_awake, Notifier& notifier);
}  // namespace hl::desktop
