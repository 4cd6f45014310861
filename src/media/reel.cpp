#include <stdexcept>

#include "media/files.h"
#include "media/tools.h"

namespace hl::media {

std::string concat_list_text(const std::vector<std::string>& clip_paths) {
    std::string list;
    for (const auto& path : clip_paths) {
        // Inside single quotes the concat demuxer knows no escapes, so a quote
        // in a path (a home folder like /home/o'brien) closes the quoted part,
        // adds an escaped quote and opens a new one.
        std::string quoted;
        for (char c : path) {
            if (c == '\'') quoted += "'\\''";
            else quoted += c;
        }
        list += "file '" + quoted + "'\n";
    }
    return list;
}

bridge::Outcome generate_reel(const ToolContext& tools, std::int64_t session_id,
                              const std::vector<std::string>& clip_paths) {
    if (clip_paths.empty()) throw std::runtime_error("No clips to stitch into a reel");
    fs::path dir = tools.layout.session_dir(session_id);
    create_dir_all(dir);
    fs::path list = tools.layout.concat_list_path(session_id);
    write_file(list, concat_list_text(clip_paths));
    fs::path reel = tools.layout.reel_path(session_id);

    RunResult run = run_program(tools.ffmpeg(),
                                {"-hide_banner", "-y", "-f", "concat", "-safe", "0", "-i", list.string(), "-c:v", "mpeg4", "-q:v", "5",
                                 "-pix_fmt", "yuv420p", "-movflags", "+faststart", reel.string()},
                                Stderr::Collect, tools.children.get());
    // A list left behind is harmless; the next reel replaces it.
    std::error_code ignored;
    fs::remove(list, ignored);

    if (!run.started())
        throw std::runtime_error("ffmpeg is required to generate reels. Install with: brew install ffmpeg");
    if (!run.succeeded())
        throw std::runtime_error(
            "Failed to generate reel. Make sure ffmpeg is installed (brew install ffmpeg).\n" + stderr_text(run, 400));
    return bridge::Outcome::value(reel.string());
}

}  // namespace hl::media
