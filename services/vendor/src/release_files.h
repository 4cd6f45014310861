#pragma once
// The release files (the manifest "latest.json" and the packages with their
// signatures) are the plain files of one folder. A request names one file
// by its bare name; anything that could reach outside the folder is refused.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vendor {

// The file name a request path below "/releases/" stands for, percent-decoded,
// or nullopt when it is not one plain file name (empty, "." or "..", a "/",
// a NUL, a hidden name, or a bad %-escape).
std::optional<std::string> release_file_name(std::string_view encoded);

// Opens `name` inside `dir` without following a symbolic link and only when
// it is a regular file. Returns the open descriptor or -1.
int open_release_file(const std::filesystem::path& dir, const std::string& name);

std::string_view release_content_type(std::string_view name);

}  // namespace vendor
