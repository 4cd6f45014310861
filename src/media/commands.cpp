#include "media/commands.h"

#include "media/ffmpeg_locator.h"
#include "media/file_commands.h"
#include "media/tools.h"

namespace hl::media {

void bind_commands(bridge::CommandTable& table, const platform::ServiceContext& context) {
    Layout layout(context.data_dir);
    bind_file_commands(table, layout);
    FfmpegPlaces places = default_ffmpeg_places();
    bind_tool_commands(table, ToolContext{layout, context.temp_dir, [places] { return locate_ffmpeg(places); }});
}

}  // namespace hl::media
