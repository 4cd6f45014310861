#include <charconv>
#include <stdexcept>

#include "media/ffmpeg_inputs.h"
#include "media/files.h"
#include "media/tools.h"

namespace hl::media {

namespace {

// The last "out_time_us=<n>" of ffmpeg's progress lines, in seconds. A run
// that copied no packet reports "N/A" there: nothing readable, 0 s.
double last_progress_seconds(std::string_view text) {
    constexpr std::string_view kKey = "out_time_us=";
    double seconds = 0;
    for (std::size_t at = text.find(kKey); at != std::string_view::npos; at = text.find(kKey, at + kKey.size())) {
        const char* begin = text.data() + at + kKey.size();
        long long us = 0;
        auto [end, ec] = std::from_chars(begin, text.data() + text.size(), us);
        if (ec == std::errc() && end != begin) seconds = us > 0 ? double(us) / 1e6 : 0;
    }
    return seconds;
}

}  // namespace

bridge::Outcome probe_recording(const ToolContext& tools, std::int64_t session_id) {
    fs::path file = tools.layout.recording_path(session_id);
    if (!path_exists(file)) return bridge::Outcome::null();
    // Every packet is copied to nowhere: no decoding, so an hour of recording
    // takes well under a second. The recording is appended piece by piece, so a
    // process that died mid-session leaves a last piece cut anywhere, often
    // inside a cluster; ffmpeg reads such a file up to the cut ("File ended
    // prematurely") and answers success with the time it reached.
    // The progress lines go to the pipe of standard error, which is no input.
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-v", "error", "-nostats", "-progress", "pipe:2"};
    for (auto& a : file_input(file.string(), "matroska")) args.push_back(std::move(a));
    for (const char* a : {"-map", "0", "-c", "copy", "-f", "null", "-"}) args.push_back(a);
    RunResult run = run_program(tools.ffmpeg(), args, Stderr::Collect, tools.children.get());
    if (!run.started()) throw std::runtime_error("ffmpeg is required to read a recording. Install it with: brew install ffmpeg");
    if (!run.succeeded())
        throw std::runtime_error("The recording " + file.string() + " cannot be read: " + stderr_text(run, 300));
    return bridge::Outcome::value({{"path", file.string()}, {"durationSec", last_progress_seconds(run.stderr_bytes)}});
}

}  // namespace hl::media
