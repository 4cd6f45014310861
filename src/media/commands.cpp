/*
 * Builds the layout and tool context that the file and tool commands share. The search places are
 * fixed at binding, but ffmpeg itself is looked up whenever a command asks for it.
 */
#include "media/commands.h"

#include "media/ffmpeg_locator.h"
#include "media/file_commands.h"
#include "media/tools.h"

namespace hl::media {

void bind_commands(bridge::CommandTable& table, std::shared_ptr<base::FileScope> files,
                   std::shared_ptr<ChildProcesses> children) {
    Layout layout(files->data_dir());
    bind_file_commands(table, layout, files);
    FfmpegPlaces places = default_ffmpeg_places();
    ToolContext tools{layout, files, [places] { return locate_ffmpeg(places); }};
    if (children) tools.children = std::move(children);
    bind_tool_commands(table, tools);
}

}  // namespace hl::media
