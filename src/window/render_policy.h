#pragma once
// Whether the webview should composite with GL. Without a GPU, Mesa's GL is
// llvmpipe on the CPU, and WebKit's accelerated compositing then redraws the
// whole window through it for every animation frame: a small pulsing status
// dot kept the web process and the X server at 1.6 of 2 cores while the
// Monitor screen sat idle, against 0.16 when WebKit paints without GL.
#include <filesystem>

namespace hl::window {

/** True when `dri` (the DRM device folder) holds a render node, i.e. a GPU that GL can use. */
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

// Without a render node GDK's GL goes too (GDK_GL=disable, unless the user
// set GDK_GL): opening the display would otherwise probe GLX, which loads
// Mesa's software driver and sets up a screen for it that nothing draws with
// (about 25 ms of every start). WebKit, seeing GTK without GL, paints without
// it, as the policy above asks. It sets the environment, so it runs before
// any thread starts.
void settle_toolkit_gl(const std::filesystem::path& dri = "/dev/dri");

}  // namespace hl::window
