#pragma once
// Whether the webview should composite with GL. Without a GPU, Mesa's GL is
// llvmpipe on the CPU, and WebKit's accelerated compositing then redraws the
// whole window through it for every animation frame: a small pulsing status
// dot kept the web process and the X server at 1.6 of 2 cores while the
// Monitor screen sat idle, against 0.16 when WebKit paints without GL.
#include <filesystem>

namespace hl::window {

// Mesa's software driver where the system's Mesa looks for it.
inline const std::filesystem::path kSoftwareGlDriver = HOUNDLOG_DRI_DRIVER_DIR "/swrast_dri.so";

// A sanitizer runtime replaces malloc and friends for every library; a
// library opened with RTLD_DEEPBIND would bind its own copies past it.
inline constexpr bool kDeepBindUsable =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

/** True when `dri` (the DRM device folder) holds a render node, i.e. a GPU that GL can use. */
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

// Without a render node GDK's GL goes too (GDK_GL=disable, unless the user
// set GDK_GL): opening the display would otherwise probe GLX, which loads
// Mesa's software driver and sets up a screen for it that nothing draws with
// (about 25 ms of every start). WebKit, seeing GTK without GL, paints without
// it, as the policy above asks. It sets the environment, so it runs before
// any thread starts.
void settle_toolkit_gl(const std::filesystem::path& dri = "/dev/dri");

// Without a render node WebKit's display still opens EGL while the web view
// is made, and Mesa's EGL then opens its software driver, which brings
// libLLVM (380,000 relocations). Opened by EGL, each of their symbols is
// looked up through the ~170 libraries the program loaded at exec before their
// own; opened here first with RTLD_DEEPBIND, they find them in their own
// dependencies, and EGL's later dlopen of the same file gets this copy. On
// Debian 12 that takes the driver's load from 107 M to 24 M instructions.
// `driver` is Mesa's software driver file; a missing one is left to EGL, as
// is everything when the user points Mesa elsewhere (LIBGL_DRIVERS_PATH) or
// when a sanitizer runtime, which RTLD_DEEPBIND would bypass, is linked in.
// Answers whether the driver was opened here.
bool preopen_software_gl(const std::filesystem::path& dri = "/dev/dri",
                         const std::filesystem::path& driver = kSoftwareGlDriver);

}  // namespace hl::window
