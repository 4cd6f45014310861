#pragma once
// The desktop window: GTK 3 + WebKitGTK 4.1 showing the embedded UI from the
// app:// origin, with the bridge as a script message handler and local media
// from the loopback media server.
#include <string>

#include "app/host.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace hl::platform {

struct MainWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

inline constexpr const char* kAppOrigin = "app://localhost";

// Starts the media server and creates the main window on its entry page.
// Requires gtk_init to have succeeded. The window lives until it is closed.
MainWindow create_main_window(app::Host& host);

// gtk_init, create the window, run the loop until the window closes.
int run_window(app::Host& host, GtkWindow** window_slot);

}  // namespace hl::platform
