#include <stdexcept>

#include "media/ffmpeg_inputs.h"
#include "media/files.h"
#include "media/text.h"
#include "media/tools.h"

namespace hl::media {

namespace {

// The picture count of ffmpeg's last progress line ("frame=   12 ..."), or
// -1 when it printed none.
long last_frame_count(const std::string& text) {
    auto at = text.rfind("frame=");
    if (at == std::string::npos) return -1;
    at += 6;
    while (at < text.size() && text[at] == ' ') ++at;
    long count = -1;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) count = (count < 0 ? 0 : count * 10) + (text[at] - '0');
    return count;
}

}  // namespace

std::vector<std::string> clip_arguments(const std::string& input_path, double start_sec, double duration_sec,
                                        const std::string& output_path) {
    // MPEG-4 Part 2 video with the mp4 muxer's own "mp4v" tag: ffmpeg's mp4
    // muxer refuses an "xvid" tag, and mp4v plays everywhere. "-ss" before
    // "-i" seeks the input; "-async 1" keeps the sound aligned after the seek.
    // No banner: failure texts carry the first few hundred characters of
    // ffmpeg's output, which must be the error, not the version and build.
    // A clip is a picture: "0:V:0" (a video stream that is not cover art)
    // makes ffmpeg refuse a sound-only input instead of writing a clip with
    // no picture; the sound is taken when there is one.
    std::vector<std::string> args = {"-hide_banner", "-y", "-ss", two_decimals(start_sec)};
    for (auto& a : file_input(input_path, kRecordingFormats)) args.push_back(std::move(a));
    for (std::string a : {"-map", "0:V:0", "-map", "0:a:0?", "-t"}) args.push_back(std::move(a));
    args.push_back(two_decimals(duration_sec));
    for (std::string a : {"-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac", "-async", "1", "-avoid_negative_ts", "make_zero"})
        args.push_back(std::move(a));
    args.push_back(file_output(output_path));
    return args;
}

bridge::Outcome extract_video_clip(const ToolContext& tools, const std::string& input_path, double start_sec,
                                   double duration_sec, const std::string& output_path) {
    tools.files->readable(input_path);
    tools.files->inside(output_path);
    const auto args = clip_arguments(input_path, start_sec, duration_sec, output_path);
    create_dir_all(fs::path(output_path).parent_path());
    RunResult run = run_program(tools.ffmpeg(), args, Stderr::Collect, tools.children.get());
    if (!run.started())
        throw std::runtime_error(
            "ffmpeg is required for video clip extraction. Install it with: brew install ffmpeg");
    if (!run.succeeded()) {
        // ffmpeg's own words for a sound-only input ("Stream map '0:V:0'
        // matches no streams ...") name an argument, not the file's fault.
        std::string text = stderr_text(run);
        if (text.find("0:V:0") != std::string::npos && text.find("matches no streams") != std::string::npos)
            throw std::runtime_error("ffmpeg clip extraction failed: " + input_path + " has no video stream");
        throw std::runtime_error("ffmpeg clip extraction failed: " + stderr_text(run, 300));
    }
    // A start past the recording's end (a recording cut short by a crash)
    // ends "successfully" with an empty file that no player can show.
    if (last_frame_count(stderr_text(run)) == 0) {
        std::error_code ignored;
        fs::remove(output_path, ignored);
        throw std::runtime_error("ffmpeg clip extraction failed: " + input_path + " has no pictures from " +
                                        two_decimals(start_sec) + " s on");
    }
    return bridge::Outcome::value(output_path);
}

}  // namespace hl::media
