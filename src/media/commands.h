#pragma once
// Binds the media file commands and the external media tool commands.
#include <filesystem>
#include <memory>

#include "bridge/command_table.h"
#include "media/process.h"

namespace hl::media {
// Media live below `data_dir`; extracted audio goes to `temp_dir`. Tool runs
// register their children in `children` (a fresh set when null).
void bind_commands(bridge::CommandTable& table, const std::filesystem::path& data_dir,
                   const std::filesystem::path& temp_dir, std::shared_ptr<ChildProcesses> children = nullptr);
}  // namespace hl::media
