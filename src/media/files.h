#pragma once
// Plain file-system operations for the media commands. Each one throws
// std::runtime_error carrying the operating system's description of the
// failure ("No such file or directory (os error 2)"), which the bridge hands
// to the page unchanged.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"

namespace hl::media {

namespace fs = std::filesystem;

// Creates `dir` and its missing parents (rwxrwxrwx less the umask). An
// existing folder is fine; an existing non-folder is EEXIST.
void create_dir_all(const fs::path& dir);

// Whole-file reads and writes: the shared ones.
using base::append_file;
using base::read_file;
using base::write_file;

// Copies contents and permission bits of `src` over `dest`. A `dest` that is
// the very same file as `src` is left as it is rather than truncated.
void copy_file_over(const fs::path& src, const fs::path& dest);

// Whether `p` can be examined, following links.
bool path_exists(const fs::path& p);

// Removes one non-folder entry (a link itself, never its target).
void remove_file(const fs::path& p);

// Removes `p` and everything below it.
void remove_dir_all(const fs::path& p);

struct DirEntry {
    std::string name;
    bool is_dir = false;  // the entry itself, links not followed
};

// The entries of `dir` in the order the system lists them, without "." and
// "..". Throws when the folder cannot be opened. A failure while reading the
// listing throws when `strict`, else ends the listing early.
std::vector<DirEntry> list_dir(const fs::path& dir, bool strict);

// Size of the file `p` refers to (links followed), or nullopt.
std::optional<std::uint64_t> size_following_links(const fs::path& p);

struct TreeSize {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

// Counts every non-folder entry below `dir` at any depth with its own size
// (links are not followed). All or nothing: a missing folder, a folder that
// cannot be listed or an entry that cannot be examined gives {0, 0}.
TreeSize tree_size(const fs::path& dir);

}  // namespace hl::media
