#pragma once
// The desktop window: GTK 3 + WebKitGTK 4.1 showing the embedded UI from the
// app:// origin, with the bridge as a script message handler and local media
// from the loopback media server.
#include <functional>
#include <memory>
#include <string>

#include "platform/shell.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace hl::platform {

class HttpServer;

// The loopback media server of the window: local clips, reels and photos for
// <video> and <img>, each URL carrying the per-run token. Its owner must
// drop it before the runtime whose io_context it uses stops.
struct MediaServer {
    std::shared_ptr<HttpServer> server;
    std::string origin;  // "http://127.0.0.1:PORT"
    std::string token;
};

// Binds 127.0.0.1 on a free port. Throws std::runtime_error
// ("cannot start the media server: …") when it cannot.
MediaServer start_media_server(const AppShell& shell);

struct MainWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    MediaServer media;  // lives as long as this value
};

inline constexpr const char* kAppOrigin = "app://localhost";

// Creates the main window on its entry page, with `media` (or a media server
// of its own). Requires gtk_init to have succeeded. The window lives until it
// is closed; keep the result no longer than `shell`'s runtime.
// `before_show` runs after the page has started loading and before the
// window is shown; what it throws leaves the window unshown.
MainWindow create_main_window(const AppShell& shell, MediaServer media, const std::function<void()>& before_show = {});
MainWindow create_main_window(const AppShell& shell);

// Creates the window and runs the main loop until the window closes or the
// page asks to quit; answers the exit code. The media server is dropped
// before this returns.
int run_window(const AppShell& shell, MediaServer media, GtkWindow** window_slot,
               const std::function<void()>& before_show = {});

}  // namespace hl::platform
