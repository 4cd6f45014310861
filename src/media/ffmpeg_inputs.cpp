#include "media/ffmpeg_inputs.h"

#include <stdexcept>

namespace hl::media {

namespace {

void require_absolute(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        throw std::runtime_error("ffmpeg is given files only, by absolute path: " + path);
}

}  // namespace

std::vector<std::string> file_input(const std::string& path, std::string_view formats) {
    require_absolute(path);
    return {"-protocol_whitelist", "file", "-format_whitelist", std::string(formats), "-i", path};
}

const std::string& file_output(const std::string& path) {
    require_absolute(path);
    return path;
}

std::string concat_list_text(const std::vector<std::string>& clip_paths) {
    std::string list;
    for (const auto& path : clip_paths) {
        require_absolute(path);
        if (path.find_first_of("\r\n") != std::string::npos)
            throw std::runtime_error("a clip path with a line break cannot be stitched: " + path);
        // Inside single quotes the concat demuxer knows no escapes, so a quote
        // in a path (a home folder like /home/o'brien) closes the quoted part,
        // adds an escaped quote and opens a new one.
        std::string quoted;
        for (char c : path) {
            if (c == '\'') quoted += "'\\''";
            else quoted += c;
        }
        list += "file '" + quoted + "'\n";
    }
    return list;
}

}  // namespace hl::media
