#include "media/files.h"
#include "media/text.h"
#include "media/tools.h"

namespace hl::media {

std::vector<std::string> clip_arguments(const std::string& input_path, double start_sec, double duration_sec,
                                        const std::string& output_path) {
    // MPEG-4 Part 2 video with the mp4 muxer's own "mp4v" tag: ffmpeg's mp4
    // muxer refuses an "xvid" tag, and mp4v plays everywhere. "-ss" before
    // "-i" seeks the input; "-async 1" keeps the sound aligned after the seek.
    // No banner: failure texts carry the first few hundred characters of
    // ffmpeg's output, which must be the error, not the version and build.
    return {"-hide_banner", "-y", "-ss",          two_decimals(start_sec), "-i",    input_path, "-t", two_decimals(duration_sec),
            "-c:v",  "mpeg4",        "-q:v",                  "5",     "-c:a",     "aac", "-async", "1",
            "-avoid_negative_ts", "make_zero", output_path};
}

bridge::Outcome extract_video_clip(const ToolContext& tools, const std::string& input_path, double start_sec,
                                   double duration_sec, const std::string& output_path) {
    create_dir_all(fs::path(output_path).parent_path());
    RunResult run =
        run_program(tools.ffmpeg(), clip_arguments(input_path, start_sec, duration_sec, output_path), Stderr::Collect, tools.children.get());
    if (!run.started())
        return bridge::Outcome::failure(
            "ffmpeg is required for video clip extraction. Install it with: brew install ffmpeg");
    if (!run.succeeded()) return bridge::Outcome::failure("ffmpeg clip extraction failed: " + stderr_text(run, 300));
    return bridge::Outcome::value(output_path);
}

}  // namespace hl::media
