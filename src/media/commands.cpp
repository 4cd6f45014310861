#include "media/commands.h"

#include "media/ffmpeg_locator.h"
#include "media/file_commands.h"
#include "media/tools.h"

namespace hl::media {

void bind_commands(bridge::CommandTable& table, const std::filesystem::path& data_dir,
                   const std::filesystem::path& temp_dir, std::shared_ptr<ChildProcesses> children) {
    Layout layout(data_dir);
    bind_file_commands(table, layout);
    FfmpegPlaces places = default_ffmpeg_places();
    ToolContext tools{layout, temp_dir, [places] { return locate_ffmpeg(places); }};
    if (children) tools.children = std::move(children);
    bind_tool_commands(table, tools);
}

}  // namespace hl::media
