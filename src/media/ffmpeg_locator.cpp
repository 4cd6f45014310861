#include "media/ffmpeg_locator.h"

#include <unistd.h>

#include <system_error>

#include "media/files.h"

namespace hl::media {

namespace {

constexpr const char* kArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "i686";
#elif defined(__arm__)
    "armv7";
#else
    "unknown";
#endif

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path();
}

}  // namespace

FfmpegPlaces default_ffmpeg_places() {
#if HOUNDLOG_CHECKOUT_FFMPEG
    // This file sits at <checkout>/src/media/; the compiler records its full path.
    std::filesystem::path source = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
#else
    // A release runs on machines where the build machine's folders mean
    // nothing, or belong to someone else: it never looks there.
    std::filesystem::path source;
#endif
    return {executable_dir(), source, std::string(kArch) + "-unknown-linux-gnu"};
}

std::string locate_ffmpeg(const FfmpegPlaces& places) {
    if (!places.resource_dir.empty()) {
        auto bundled = places.resource_dir / "binaries" / "ffmpeg";
        if (path_exists(bundled)) return bundled.string();
    }
    if (!places.source_dir.empty() && places.source_dir.is_absolute()) {
        auto dev = places.source_dir / "binaries" / ("ffmpeg-" + places.target_triple);
        if (path_exists(dev)) return dev.string();
    }
    return "ffmpeg";
}

}  // namespace hl::media
