#pragma once
// The UI layer's files, built into the executable.
#include <string>
#include <string_view>
#include <vector>

namespace hl::platform {

struct EmbeddedFile {
    const char* path;  // "/index.html", "/assets/index-abc.js", ...
    const unsigned char* begin;
    const unsigned char* end;
};

const std::vector<EmbeddedFile>& embedded_files();

struct Asset {
    std::string_view path;
    std::string_view bytes;
    std::string_view mime;
};

// Looks a request path up among the embedded files. A path whose last segment
// has no extension (a client-side route such as /history or /session/3) gets
// the entry page, so a reload on any screen works; any other unknown path is
// not found.
const Asset* find_asset(std::string_view request_path);

std::string_view mime_for(std::string_view path);

}  // namespace hl::platform
