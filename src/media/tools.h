#pragma once
// The commands that run external media tools: clips, reels and thumbnails
// with ffmpeg, a session's sound track with afconvert or ffmpeg.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/file_scope.h"
#include "bridge/command_table.h"
#include "media/layout.h"
#include "media/process.h"

namespace hl::media {

struct ToolContext {
    Layout layout;
    // What the page's paths may name; extracted audio goes to its temporary folder.
    std::shared_ptr<base::FileScope> files;
    // Looked up afresh for every run, so a tool installed while the
    // application runs is found by the next run.
    std::function<std::string()> ffmpeg;
    std::string afconvert = "afconvert";
    // Every child is registered here, so quitting can end a long encode.
    std::shared_ptr<ChildProcesses> children = std::make_shared<ChildProcesses>();
};

void bind_tool_commands(bridge::CommandTable& table, const ToolContext& tools);

// A tool's error output as text: lossy UTF-8, cut to its first `n` characters.
std::string stderr_text(const RunResult& run, std::size_t n);
std::string stderr_text(const RunResult& run);

bridge::Outcome generate_thumbnail(const ToolContext& tools, const std::string& video_path,
                                   const std::string& output_path);

std::vector<std::string> clip_arguments(const std::string& input_path, double start_sec, double duration_sec,
                                        const std::string& output_path);
bridge::Outcome extract_video_clip(const ToolContext& tools, const std::string& input_path, double start_sec,
                                   double duration_sec, const std::string& output_path);

bridge::Outcome generate_reel(const ToolContext& tools, std::int64_t session_id,
                              const std::vector<std::string>& clip_paths);

// The session's continuous recording: null when there is none, else its path
// and how many seconds of it can be read back (a recording cut short by a
// killed process counts up to the cut). Fails when ffmpeg cannot read it.
bridge::Outcome probe_recording(const ToolContext& tools, std::int64_t session_id);

// A fresh temporary path for what the page reads and hands back to
// cleanup_temp_audio: houndlog_audio_<pid>_<counter><extension>.
fs::path temp_media_path(const fs::path& temp_dir, std::string_view extension);
// A fresh temporary WAV path: houndlog_audio_<pid>_<counter>.wav.
fs::path temp_wav_path(const fs::path& temp_dir);
bridge::Outcome extract_audio(const ToolContext& tools, const std::string& input_path);
bridge::Outcome cleanup_temp_audio(const ToolContext& tools, const std::string& path);

// The recording's pictures for the motion measure: five a second, 80 × 60,
// one full-range grey byte a pixel, back to back in a temporary file (its
// path is the answer; the page removes it with cleanup_temp_audio). Null for
// a recording without pictures.
bridge::Outcome extract_motion_frames(const ToolContext& tools, const std::string& input_path);

}  // namespace hl::media
