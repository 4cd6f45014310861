#pragma once
// How a path reaches ffmpeg as a file and nothing else. ffmpeg reads a
// relative name with a colon as a protocol URL ("concat:", "http:"), and it
// picks a demuxer by probing the contents, so a playlist (HLS, ffconcat)
// named like a video would open other files or hosts. Every input therefore
// goes with the file protocol alone and a list of the containers it may be.
#include <string>
#include <string_view>
#include <vector>

namespace hl::media {

// Demuxers an imported recording may be read with: the containers the
// import dialog offers (mov covers mp4, m4v, m4a and 3gp; matroska covers webm).
inline constexpr std::string_view kRecordingFormats = "mov,matroska,mp3,wav,aac,flac,ogg,avi,aiff,caf";
// The concat demuxer over clips this application cut (mp4).
inline constexpr std::string_view kReelListFormats = "concat,mov";

// "-protocol_whitelist file -format_whitelist FORMATS -i PATH". Throws
// std::runtime_error when `path` is not an absolute path.
std::vector<std::string> file_input(const std::string& path, std::string_view formats);

// `path` as an output argument; throws when it is not absolute.
const std::string& file_output(const std::string& path);

// ffmpeg's concat list: one "file '<path>'" line per clip, a quote inside a
// path written as '\''. Throws for a path with a line break, which would
// start a directive of its own, and for a relative path.
std::string concat_list_text(const std::vector<std::string>& clip_paths);

}  // namespace hl::media
