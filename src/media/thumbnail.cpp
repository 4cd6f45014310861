#include <stdexcept>

#include "media/files.h"
#include "media/tools.h"

namespace hl::media {

bridge::Outcome generate_thumbnail(const ToolContext& tools, const std::string& video_path,
                                   const std::string& output_path) {
    create_dir_all(fs::path(output_path).parent_path());
    // The first frame, 640 wide with an even height, as a JPEG.
    RunResult run = run_program(tools.ffmpeg(),
                                {"-hide_banner", "-y", "-i", video_path, "-vframes", "1", "-q:v", "5", "-vf", "scale=640:-2", output_path},
                                Stderr::Discard, tools.children.get());
    if (!run.succeeded()) throw std::runtime_error("Failed to generate thumbnail");
    return bridge::Outcome::value(output_path);
}

}  // namespace hl::media
