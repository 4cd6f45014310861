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

}  // namespace hl::window
