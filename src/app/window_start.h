#pragma once
// The desktop window as start-up opens it: the host, the loopback media
// server and the window on the app's page, in the app's own order. The app
// and the programs that drive the real window (checks, benchmarks) open it
// through here alone.
#include <memory>

#include "app/host.h"
#include "platform/media_server.h"
#include "window/window.h"

namespace hl::app {

struct AppWindow {
    // Declared first, dropped last: the media server uses its runtime.
    std::unique_ptr<Host> host;
    platform::MediaServer media;
    // Shared with the host's dialogs, which attach to it once it is shown.
    std::shared_ptr<window::Window> window = std::make_shared<window::Window>();
};

// What the toolkit could not do: no display to open a window on.
struct NoDisplay : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Builds the host for `run` (a window run), starts the media server and the
// toolkit, and opens the window; the window shows once the database is open
// and migrated. Throws NoDisplay without a display, std::exception on any
// other failure.
std::unique_ptr<AppWindow> open_window(const RunContext& run, int* argc, char*** argv);

// Builds the embedded files' index on a thread with a big stack (start-up
// runs it once before the page asks for any file).
void index_embedded_files();

}  // namespace hl::app
