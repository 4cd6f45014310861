#include "media/file_commands.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/file_io.h"
#include "bridge/json_bytes.h"
#include "media/files.h"
#include "media/text.h"

namespace hl::media {

using bridge::Args;
using bridge::Outcome;

namespace {

bool is_photo_extension(std::string_view ext) {
    static constexpr std::string_view kKinds[] = {"jpg", "jpeg", "png", "webp", "heic"};
    return std::any_of(std::begin(kKinds), std::end(kKinds), [&](std::string_view k) {
        return k.size() == ext.size() && std::equal(k.begin(), k.end(), ext.begin(), [](char a, char b) {
                   return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
               });
    });
}

nlohmann::ordered_json storage_stats(const Layout& layout) {
    const fs::path clips = layout.clips_dir();
    TreeSize clip_total = tree_size(clips);
    TreeSize photo_total = tree_size(layout.photos_dir());
    // In WAL mode recent commits live in "-wal" until a checkpoint (and
    // "-shm" indexes it): the main file alone can read as a few KB.
    std::uint64_t db_bytes = 0;
    const fs::path db = layout.database_path();
    for (const char* suffix : {"", "-wal", "-shm"})
        db_bytes += size_following_links(fs::path(db.string() + suffix)).value_or(0);

    auto sessions = nlohmann::ordered_json::array();
    std::vector<DirEntry> entries;
    try {
        entries = list_dir(clips, /*strict=*/false);
    } catch (const std::exception&) {
        // A missing or unreadable clips folder just has no sessions.
    }
    for (const auto& entry : entries) {
        if (!entry.is_dir) continue;
        TreeSize t = tree_size(clips / entry.name);
        nlohmann::ordered_json s;
        s["session_id"] = utf8_lossy(entry.name);  // a string, never a number
        s["bytes"] = t.bytes;
        s["file_count"] = t.files;
        sessions.push_back(std::move(s));
    }

    nlohmann::ordered_json out;
    out["clips_bytes"] = clip_total.bytes;
    out["clips_count"] = clip_total.files;
    out["photos_bytes"] = photo_total.bytes;
    out["photos_count"] = photo_total.files;
    out["db_bytes"] = db_bytes;
    out["total_bytes"] = db_bytes + photo_total.bytes + clip_total.bytes;
    out["sessions"] = std::move(sessions);
    return out;
}

}  // namespace

void require_plain_clip_name(std::string_view filename) {
    if (filename.empty() || filename == "." || filename == ".." || filename.find('/') != std::string_view::npos ||
        filename.find('\0') != std::string_view::npos)
        throw bridge::CommandError("Invalid clip file name \"" + utf8_lossy(filename) + "\": expected a plain file name");
}

void bind_file_commands(bridge::CommandTable& table, const Layout& layout, std::shared_ptr<base::FileScope> files) {
    table.bind("get_clips_dir", [layout](const Args&) {
        fs::path dir = layout.clips_dir();
        create_dir_all(dir);
        return Outcome::value(dir.string());
    });

    table.bind("save_clip", [layout](const Args& a) {
        const std::string& name = a.text("filename");
        require_plain_clip_name(name);
        fs::path dir = layout.session_dir(a.integer("sessionId"));
        create_dir_all(dir);
        fs::path file = dir / name;
        write_file(file, a.bytes("data"));
        return Outcome::value(file.string());
    });

    table.bind(
        "read_clip",
        [files](const Args& a) {
            return Outcome::json_text(bridge::bytes_to_json_array(read_file(files->readable(a.text("path")))));
        },
        [](const Args& a) { return "Failed to read clip " + a.text("path"); });

    // An export: the destination is the one the save dialog just answered.
    table.bind("copy_file", [files](const Args& a) {
        fs::path src = files->readable(a.text("src"));
        copy_file_over(src, files->writable_once(a.text("dest")));
        return Outcome::null();
    });

    // A trainer's export, made by the page: written beside the picked file and
    // renamed over it, so a failure (a folder that cannot be written, a full
    // disk) leaves no partial file and the text names the system's reason.
    table.bind(
        "save_export",
        [files](const Args& a) {
            base::replace_file(files->writable_once(a.text("path")), a.text("contents"), 0600);
            return Outcome::null();
        },
        [](const Args&) { return std::string("Failed to save the export"); });

    table.bind(
        "append_recording_chunk",
        [layout](const Args& a) {
            std::int64_t id = a.integer("sessionId");
            fs::path file = layout.recording_path(id);
            create_dir_all(layout.session_dir(id));
            append_file(file, a.bytes("data"));
            return Outcome::value(file.string());
        },
        // The page shows this to the owner: name the file the disk refused.
        [layout](const Args& a) {
            return "Failed to append to recording " + layout.recording_path(a.integer("sessionId")).string();
        });

    table.bind("delete_recording", [layout](const Args& a) {
        fs::path file = layout.recording_path(a.integer("sessionId"));
        if (path_exists(file)) remove_file(file);
        return Outcome::null();
    });

    // The sessions whose continuous recording is still on disk: the reel job
    // removes it last, so these are the sessions whose reel may never have
    // been made. Only folders named as a session id names them count.
    table.bind("list_recorded_sessions", [layout](const Args&) {
        std::vector<std::int64_t> ids;
        const fs::path dir = layout.clips_dir();
        if (path_exists(dir)) {
            for (const auto& entry : list_dir(dir, /*strict=*/false)) {
                std::int64_t id = 0;
                const char* end = entry.name.data() + entry.name.size();
                auto [at, ec] = std::from_chars(entry.name.data(), end, id);
                if (ec != std::errc{} || at != end || std::to_string(id) != entry.name) continue;
                if (path_exists(layout.recording_path(id))) ids.push_back(id);
            }
        }
        std::sort(ids.begin(), ids.end());
        return Outcome::value(ids);
    });

    table.bind("list_session_clips", [layout](const Args& a) {
        fs::path dir = layout.session_dir(a.integer("sessionId"));
        std::vector<std::string> paths;
        if (path_exists(dir)) {
            for (const auto& entry : list_dir(dir, /*strict=*/false)) {
                auto ext = extension_of(entry.name);
                if (!ext || (*ext != "mp4" && *ext != "webm")) continue;
                if (entry.name == "reel.mp4" || entry.name == "full_recording.webm") continue;
                paths.push_back((dir / entry.name).string());
            }
        }
        // Byte order of the whole path: clip_12000ms sorts before clip_9500ms.
        std::sort(paths.begin(), paths.end());
        return Outcome::value(paths);
    });

    table.bind("get_reel_path", [layout](const Args& a) {
        fs::path reel = layout.reel_path(a.integer("sessionId"));
        return path_exists(reel) ? Outcome::value(reel.string()) : Outcome::null();
    });

    table.bind("delete_session_clips", [layout](const Args& a) {
        fs::path dir = layout.session_dir(a.integer("sessionId"));
        if (path_exists(dir)) remove_dir_all(dir);
        return Outcome::null();
    });

    table.bind("delete_all_clips", [layout](const Args&) {
        fs::path dir = layout.clips_dir();
        if (!path_exists(dir)) return Outcome::null();
        remove_dir_all(dir);
        create_dir_all(dir);
        return Outcome::null();
    });

    table.bind("save_pet_photo", [layout, files](const Args& a) {
        const std::string& source = a.text("sourcePath");
        files->readable(source);
        fs::path dir = layout.photos_dir();
        create_dir_all(dir);
        // An empty extension ("photo.") counts as none: "pet_profile." would
        // be a photo that read_pet_photo never finds again.
        auto ext = extension_of(source);
        std::string use = ext && !ext->empty() && is_valid_utf8(*ext) ? *ext : "jpg";
        fs::path dest = dir / ("pet_profile." + use);
        copy_file_over(source, dest);
        return Outcome::value(dest.string());
    });

    table.bind("read_pet_photo", [layout](const Args&) {
        fs::path dir = layout.photos_dir();
        if (!path_exists(dir)) return Outcome::null();
        for (const auto& entry : list_dir(dir, /*strict=*/true)) {
            auto ext = extension_of(entry.name);
            if (ext && is_photo_extension(*ext))
                return Outcome::json_text(bridge::bytes_to_json_array(read_file(dir / entry.name)));
        }
        return Outcome::null();
    });

    table.bind("get_storage_stats", [layout](const Args&) { return Outcome::json_text(storage_stats(layout).dump()); });
}

}  // namespace hl::media
