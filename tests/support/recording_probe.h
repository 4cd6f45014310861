#pragma once
// What ffprobe reads of a session's recording, for the window programs that
// check or measure filming.
#include <filesystem>

namespace hl::test {

// The end of the last packet of the file's video ('v') or sound ('a')
// stream, in seconds: a live WebM carries no duration of its own. -1 when the
// stream has no packet or the file cannot be read.
double stream_end(const std::filesystem::path& file, char kind);

}  // namespace hl::test
