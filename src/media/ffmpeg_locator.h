#pragma once
// Which ffmpeg a tool run starts: one shipped with the application, one in a
// development checkout, else whatever "ffmpeg" the search path holds.
#include <filesystem>
#include <string>

namespace hl::media {

struct FfmpegPlaces {
    std::filesystem::path resource_dir;  // empty when it cannot be resolved
    std::filesystem::path source_dir;    // the checkout this build came from
    std::string target_triple;           // e.g. "x86_64-unknown-linux-gnu"
};

// Where this build looks: the resource directory is the executable's own
// folder (a package puts binaries/ffmpeg beside the program), the source
// folder is the checkout the build was compiled from, in builds with tests or
// benchmarks only (HOUNDLOG_CHECKOUT_FFMPEG); a release leaves it empty.
FfmpegPlaces default_ffmpeg_places();

// In order: resource_dir/binaries/ffmpeg, then
// source_dir/binaries/ffmpeg-<target triple>, then the bare name "ffmpeg".
// Never fails; a missing program shows up when the run cannot start.
std::string locate_ffmpeg(const FfmpegPlaces& places);

}  // namespace hl::media
