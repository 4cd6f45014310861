/*
 * Connects the media commands' names to their functions, unpacking each call's named arguments,
 * and turns a tool's collected error output into text for their messages.
 */
#include "media/text.h"
#include "media/tools.h"

namespace hl::media {

using bridge::Args;

// Decoding comes before cutting because first_chars counts code points of valid UTF-8; cutting the
// raw bytes could split a character.
std::string stderr_text(const RunResult& run, std::size_t n) { return first_chars(utf8_lossy(run.stderr_bytes), n); }
std::string stderr_text(const RunResult& run) { return utf8_lossy(run.stderr_bytes); }

void bind_tool_commands(bridge::CommandTable& table, const ToolContext& tools) {
    // Each handler captures its own copy of the context, so it does not depend on the caller's
    // reference; the copies still share one set of children through its shared_ptr.
    table.bind("generate_thumbnail", [tools](const Args& a) {
        return generate_thumbnail(tools, a.text("videoPath"), a.text("outputPath"));
    });
    table.bind("extract_video_clip", [tools](const Args& a) {
        return extract_video_clip(tools, a.text("inputPath"), a.number("startSec"), a.number("durationSec"),
                                  a.text("outputPath"));
    });
    table.bind("generate_reel",
               [tools](const Args& a) { return generate_reel(tools, a.integer("sessionId"), a.texts("clipPaths")); });
    table.bind("probe_recording", [tools](const Args& a) { return probe_recording(tools, a.integer("sessionId")); });
    table.bind("extract_audio", [tools](const Args& a) { return extract_audio(tools, a.text("inputPath")); });
    table.bind("cleanup_temp_audio", [tools](const Args& a) { return cleanup_temp_audio(tools, a.text("path")); });
    table.bind("extract_motion_frames",
               [tools](const Args& a) { return extract_motion_frames(tools, a.text("inputPath")); });
}

}  // namespace hl::media
