#pragma once
// Where media files live below the application data directory D:
//   D/clips/<session id>/full_recording.webm, clip_<offset>ms.mp4, reel.mp4,
//                        reel_thumb.jpg, concat_list.txt, _share_card.png
//   D/photos/pet_profile.<ext>
//   D/houndlog.db (only measured here)
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hl::media {

namespace fs = std::filesystem;

class Layout {
public:
    // An empty `data_dir` means D is unknown; every use then fails.
    explicit Layout(fs::path data_dir) : data_dir_(std::move(data_dir)) {}

    fs::path data_dir() const;
    fs::path clips_dir() const { return data_dir() / "clips"; }
    // Session ids name their folders in decimal, negative ids with a "-".
    fs::path session_dir(std::int64_t session_id) const { return clips_dir() / std::to_string(session_id); }
    fs::path recording_path(std::int64_t id) const { return session_dir(id) / "full_recording.webm"; }
    fs::path reel_path(std::int64_t id) const { return session_dir(id) / "reel.mp4"; }
    fs::path concat_list_path(std::int64_t id) const { return session_dir(id) / "concat_list.txt"; }
    fs::path photos_dir() const { return data_dir() / "photos"; }
    fs::path database_path() const { return data_dir() / "houndlog.db"; }

private:
    fs::path data_dir_;
};

// The extension of the last component of `path`: the bytes after its last
// ".". None when the name has no ".", when its only "." is its first
// character (".webm"), or for "." and "..". Trailing separators are ignored.
std::optional<std::string> extension_of(std::string_view path);

}  // namespace hl::media
