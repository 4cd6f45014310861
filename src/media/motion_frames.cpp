#include <stdexcept>

#include "media/ffmpeg_inputs.h"
#include "media/files.h"
#include "media/text.h"
#include "media/tools.h"

namespace hl::media {

namespace {

// The live measure's rate and size (ui/src/motion): a file and a live session
// of the same scene give the same values.
constexpr const char* kMotionFilter = "fps=5,scale=80:60:flags=area:out_range=full,format=gray";

}  // namespace

bridge::Outcome extract_motion_frames(const ToolContext& tools, const std::string& input_path) {
    tools.files->readable(input_path);
    std::string out = temp_media_path(tools.files->temp_dir(), ".gray").string();
    std::vector<std::string> args = {"-hide_banner", "-y"};
    for (auto& a : file_input(input_path, kRecordingFormats)) args.push_back(std::move(a));
    for (const char* a : {"-map", "0:v:0?", "-an", "-vf", kMotionFilter, "-pix_fmt", "gray", "-f", "rawvideo"})
        args.push_back(a);
    args.push_back(file_output(out));
    RunResult ff = run_program(tools.ffmpeg(), args, Stderr::Collect, tools.children.get());
    if (ff.succeeded()) return bridge::Outcome::value(out);
    if (!ff.started()) throw std::runtime_error("Could not extract the pictures: ffmpeg is not available.");
    std::string text = stderr_text(ff);
    std::error_code ignored;
    fs::remove(out, ignored);
    // A sound file has no pictures to measure: not a failure of the import.
    if (text.find("does not contain any stream") != std::string::npos) return bridge::Outcome::null();
    throw std::runtime_error("Picture extraction failed.\nffmpeg stderr: " + first_chars(text, 500));
}

}  // namespace hl::media
