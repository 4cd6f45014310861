#pragma once
// Binds the media file commands and the external media tool commands.
#include <filesystem>
#include <memory>

#include "base/file_scope.h"
#include "bridge/command_table.h"
#include "media/process.h"

namespace hl::media {
// Media live below the scope's data folder; extracted audio goes to its
// temporary folder; every path the page names must pass the scope. Tool runs
// register their children in `children` (a fresh set when null).
void bind_commands(bridge::CommandTable& table, std::shared_ptr<base::FileScope> files,
                   std::shared_ptr<ChildProcesses> children = nullptr);
}  // namespace hl::media
