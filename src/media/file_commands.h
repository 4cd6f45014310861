#pragma once
// The synchronous file commands over the media layout: clips, the session
// recording, reels, the pet photo and the storage figures.
#include <memory>

#include "base/file_scope.h"
#include "bridge/command_table.h"
#include "media/layout.h"

namespace hl::media {

// The paths the page names (a clip to read, a copy's ends, a photo's source)
// are judged by `files`; the rest are built from `layout`.
void bind_file_commands(bridge::CommandTable& table, const Layout& layout, std::shared_ptr<base::FileScope> files);

// Refuses a name `save_clip` must not write under: one that is not a plain
// file name (a separator, "." or "..", empty, or a NUL byte would let the
// caller write outside the session folder). Throws bridge::CommandError,
// since the name it quotes may hold the NUL.
void require_plain_clip_name(std::string_view filename);

}  // namespace hl::media
