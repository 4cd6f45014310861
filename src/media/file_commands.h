#pragma once
// The synchronous file commands over the media layout: clips, the session
// recording, reels, the pet photo and the storage figures.
#include "bridge/command_table.h"
#include "media/layout.h"

namespace hl::media {

void bind_file_commands(bridge::CommandTable& table, const Layout& layout);

// The name `save_clip` writes under, or a failure text when `filename` is not
// a plain file name (a separator, "." or "..", empty, or a NUL byte would
// let the caller write outside the session folder).
std::optional<std::string> refuse_clip_name(std::string_view filename);

}  // namespace hl::media
