/*
 * Extracts a recording's sound into a 16 kHz mono 16-bit WAV in the temporary directory, trying
 * afconvert first and ffmpeg after it. The caller gets the path and hands it back to
 * cleanup_temp_audio() when done. A marker in the file name ties the two together: it goes into
 * every generated name, and a path without it is not removed.
 */
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "media/ffmpeg_inputs.h"
#include "media/files.h"
#include "media/tools.h"
#include "base/os_error.h"

namespace hl::media {

namespace {

constexpr std::string_view kTempMarker = "houndlog_audio_";

void diagnostic(const std::string& line) {
    std::string text = line + "\n";
    // The whole line goes out in one call, so lines from parallel imports do not mix.
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// Whether `path` names an entry directly inside the temporary directory whose
// own name carries the marker; nothing else may be removed on the page's word.
bool is_temp_audio(const fs::path& temp_dir, const fs::path& path) {
    std::string name = path.filename().string();
    if (name.find(kTempMarker) == std::string::npos || name == "." || name == "..") return false;
    std::error_code ec;
    // Resolving the parent settles links and ".." before the comparison. The entry itself is not
    // resolved, so a link is judged by its own name and place.
    fs::path parent = fs::canonical(fs::absolute(path, ec).parent_path(), ec);
    if (ec) return false;
    fs::path temp = fs::canonical(temp_dir, ec);
    if (ec) return false;
    return parent == temp;
}

}  // namespace

fs::path temp_media_path(const fs::path& temp_dir, std::string_view extension) {
    // Several imports may run at once; each extraction gets its own file.
    static std::atomic<unsigned long> counter{0};
    // The process id separates running instances and the counter the calls within one, giving
    // names like "houndlog_audio_4242_1.wav".
    return temp_dir / (std::string(kTempMarker) + std::to_string(::getpid()) + "_" + std::to_string(++counter) +
                       std::string(extension));
}

fs::path temp_wav_path(const fs::path& temp_dir) { return temp_media_path(temp_dir, ".wav"); }

bridge::Outcome extract_audio(const ToolContext& tools, const std::string& input_path) {
    tools.files->readable(input_path);
    std::string wav = temp_wav_path(tools.files->temp_dir()).string();

    // LEI16@16000 means little-endian 16-bit samples at 16 kHz, the same format the ffmpeg
    // arguments below ask for.
    RunResult af = run_program(tools.afconvert, {"-f", "WAVE", "-d", "LEI16@16000", "-c", "1", input_path, wav},
                               Stderr::Collect, tools.children.get());
    if (af.succeeded()) return bridge::Outcome::value(wav);
    if (!af.started()) diagnostic("afconvert not found: " + base::os_error_text(af.start_error));
    else diagnostic("afconvert failed: " + stderr_text(af));

    // "-y" lets ffmpeg overwrite whatever a failed afconvert left at the same path.
    std::vector<std::string> args = {"-hide_banner", "-y"};
    for (auto& a : file_input(input_path, kRecordingFormats)) args.push_back(std::move(a));
    for (const char* a : {"-vn", "-acodec", "pcm_s16le", "-ar", "16000", "-ac", "1"}) args.push_back(a);
    args.push_back(file_output(wav));
    RunResult ff = run_program(tools.ffmpeg(), args, Stderr::Collect, tools.children.get());
    if (ff.succeeded()) return bridge::Outcome::value(wav);
    if (!ff.started())
        throw std::runtime_error("Could not extract audio. Neither afconvert nor ffmpeg are available.");
    throw std::runtime_error("Audio extraction failed. afconvert and ffmpeg both failed.\nffmpeg stderr: " +
                                    stderr_text(ff, 500));
}

bridge::Outcome cleanup_temp_audio(const ToolContext& tools, const std::string& path) {
    // A path without the marker is answered quietly, before the scope is even asked.
    if (path.find(kTempMarker) == std::string::npos) return bridge::Outcome::null();
    tools.files->inside(path);
    if (is_temp_audio(tools.files->temp_dir(), path)) remove_file(path);
    return bridge::Outcome::null();
}

}  // namespace hl::media
