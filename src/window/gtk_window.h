#pragma once
// The GTK backend's objects behind a window::Window, for the programs that
// drive the real window (tests and benchmarks). Nothing in src/ outside this
// folder includes it.
#include "window/window.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace hl::window {

GtkWindow* gtk_window_of(const Window& w);
WebKitWebView* web_view_of(const Window& w);

}  // namespace hl::window
