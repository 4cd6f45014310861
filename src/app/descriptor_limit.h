#pragma once
// The process's soft limit of open files, raised to its hard limit at start.
// Desktops often set the soft limit at 1024, and a session holds the
// recording, SQLite's files, ffmpeg's pipes, WebKit's and GStreamer's
// descriptors and the phones' connections at once.

namespace hl::app {

// Raises the soft limit to the hard one. Throws std::runtime_error with what
// failed; the caller says so and goes on with the limit it has.
void raise_descriptor_limit();

}  // namespace hl::app
