/*
 * Checks both paths, has ffmpeg write one scaled picture from the video and answers with the
 * output path.
 */
#include <stdexcept>

#include "media/ffmpeg_inputs.h"
#include "media/files.h"
#include "media/tools.h"

namespace hl::media {

bridge::Outcome generate_thumbnail(const ToolContext& tools, const std::string& video_path,
                                   const std::string& output_path) {
    tools.files->readable(video_path);
    tools.files->inside(output_path);
    // The first frame, 640 wide with an even height, as a JPEG.
    std::vector<std::string> args = {"-hide_banner", "-y"};
    for (auto& a : file_input(video_path, kRecordingFormats)) args.push_back(std::move(a));
    // The -2 derives the height from the aspect ratio and keeps it even: 1920x1080 becomes
    // 640x360.
    for (const char* a : {"-vframes", "1", "-q:v", "5", "-vf", "scale=640:-2"}) args.push_back(a);
    args.push_back(file_output(output_path));
    create_dir_all(fs::path(output_path).parent_path());
    RunResult run = run_program(tools.ffmpeg(), args, Stderr::Discard, tools.children.get());
    // Also false when ffmpeg could not be started, so one message covers both cases.
    if (!run.succeeded()) throw std::runtime_error("Failed to generate thumbnail");
    return bridge::Outcome::value(output_path);
}

}  // namespace hl::media
