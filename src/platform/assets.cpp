/*
 * Maps request paths to files built into the executable and file names to content types. The first
 * find_asset call turns the embedded file list into an index, with each type taken from mime_for.
 * Later calls search that same index and return pointers into it, so a result stays good for the
 * rest of the run and must not be freed.
 */
#include "platform/assets.h"

#include <map>

namespace hl::platform {

std::string_view mime_for(std::string_view path) {
    static const std::map<std::string_view, std::string_view> types = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"}, {".wasm", "application/wasm"}, {".png", "image/png"},
        {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"}, {".woff2", "font/woff2"}, {".woff", "font/woff"},
        {".bin", "application/octet-stream"}, {".csv", "text/csv; charset=utf-8"},
        {".md", "text/markdown; charset=utf-8"}, {".txt", "text/plain; charset=utf-8"},
        {".mp4", "video/mp4"}, {".webm", "video/webm"}, {".wav", "audio/wav"},
        {".mp3", "audio/mpeg"}, {".m4a", "audio/mp4"}, {".ogg", "audio/ogg"}, {".flac", "audio/flac"},
        {".mov", "video/quicktime"}, {".webp", "image/webp"}, {".gif", "image/gif"},
    };
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    // A dot before the last slash belongs to a folder name: in "/a.b/file" the dot is at 2 and the
    // slash at 4, so the file has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    // Lowered in a copy, since the table's keys are lower case: "/x/Photo.JPG" is looked up as
    // ".jpg".
    std::string ext(path.substr(dot));
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = types.find(ext);
    return it == types.end() ? std::string_view("application/octet-stream") : it->second;
}

const Asset* find_asset(std::string_view request_path) {
    static const std::map<std::string, Asset, std::less<>> index = [] {
        std::map<std::string, Asset, std::less<>> m;
        for (const auto& f : embedded_files()) {
            std::string_view bytes(reinterpret_cast<const char*>(f.begin), static_cast<size_t>(f.end - f.begin));
            // Should a path occur twice, emplace keeps the first entry.
            m.emplace(f.path, Asset{f.path, bytes, mime_for(f.path)});
        }
        return m;
    }();
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (path.empty() || path == "/") path = "/index.html";
    if (auto it = index.find(path); it != index.end()) return &it->second;
    auto slash = path.rfind('/');
    std::string_view last = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    // A path ending in a slash has an empty last segment, so "/assets/" gets the entry page too,
    // while an unknown "/assets/x.js" gives null.
    if (last.find('.') == std::string_view::npos) {
        if (auto it = index.find(std::string_view("/index.html")); it != index.end()) return &it->second;
    }
    return nullptr;
}

}  // namespace hl::platform
