/*
 * Stitches a session's clips into one video. The clip paths are checked, written to a list file in
 * the session's folder and handed to ffmpeg's concat demuxer, which re-encodes them into the reel.
 * The answer is the reel's path; an empty clip list or a failed run throws instead.
 */
#include <stdexcept>

#include "media/ffmpeg_inputs.h"
#include "media/files.h"
#include "media/tools.h"

namespace hl::media {

bridge::Outcome generate_reel(const ToolContext& tools, std::int64_t session_id,
                              const std::vector<std::string>& clip_paths) {
    if (clip_paths.empty()) throw std::runtime_error("No clips to stitch into a reel");
    // Every clip is checked before a folder or list is made, because ffmpeg opens the listed paths
    // by itself.
    for (const auto& clip : clip_paths) tools.files->readable(clip);
    const std::string list_text = concat_list_text(clip_paths);
    fs::path dir = tools.layout.session_dir(session_id);
    create_dir_all(dir);
    fs::path list = tools.layout.concat_list_path(session_id);
    write_file(list, list_text);
    fs::path reel = tools.layout.reel_path(session_id);

    // "-safe 0" admits the list's absolute paths; the formats admit clips alone.
    std::vector<std::string> args = {"-hide_banner", "-y", "-f", "concat", "-safe", "0"};
    for (auto& a : file_input(list.string(), kReelListFormats)) args.push_back(std::move(a));
    for (const char* a : {"-c:v", "mpeg4", "-q:v", "5", "-pix_fmt", "yuv420p", "-movflags", "+faststart"}) args.push_back(a);
    args.push_back(file_output(reel.string()));
    RunResult run = run_program(tools.ffmpeg(), args, Stderr::Collect, tools.children.get());
    // A list left behind is harmless; the next reel replaces it.
    std::error_code ignored;
    // Removed before the run is judged, so the list also goes when ffmpeg failed; the error_code
    // overload keeps a failed removal from throwing and hiding ffmpeg's own result.
    fs::remove(list, ignored);

    if (!run.started())
        throw std::runtime_error("ffmpeg is required to generate reels. Install with: brew install ffmpeg");
    if (!run.succeeded())
        throw std::runtime_error(
            "Failed to generate reel. Make sure ffmpeg is installed (brew install ffmpeg).\n" + stderr_text(run, 400));
    return bridge::Outcome::value(reel.string());
}

}  // namespace hl::media
