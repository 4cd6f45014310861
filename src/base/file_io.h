#pragma once
// Whole-file reads and writes on plain system calls, shared by the media
// commands and the page's file-system service. Interrupted calls are retried;
// every failure throws std::runtime_error carrying the operating system's
// description ("No such file or directory (os error 2)").
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace hl::base {

namespace fs = std::filesystem;

[[noreturn]] void throw_os_error(int err);

// The path for a system call. A path with an embedded NUL would silently name
// a different (shorter) file, so it is refused.
const char* c_path(const fs::path& p);

// An open descriptor, closed when it goes.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    // Closes now and throws when the close reports a failure (a write the
    // file system could not complete).
    void close_or_throw();

private:
    int fd_;
};

// open(2) with O_CLOEXEC added.
int open_file(const fs::path& p, int flags, mode_t mode = 0);

void write_all(int fd, std::string_view data);

// Creates or empties `file` (rw-rw-rw- less the umask) and writes all of `data`.
void write_file(const fs::path& file, std::string_view data);

// Appends all of `data` to `file`, creating it when missing. All or nothing:
// a write that fails part way (a full disk) cuts the file back to its length
// before the call, so the file never ends in a torn piece and a later append
// continues right after the last whole one.
void append_file(const fs::path& file, std::string_view data);

std::string read_file(const fs::path& file);

// A new version of `file`, written in full beside it (FILE.tmp, created with
// `mode`, so it is never readable more widely, not even for a moment) and
// flushed to disk; commit() renames it over `file`, so a crash leaves the old
// version or the new one, never half of one. Staging several files before
// committing any keeps a failed write (a full disk) from changing one without
// the others. Dropped uncommitted, the temporary file is removed. Failures
// throw std::runtime_error naming the file and the system's reason.
class StagedFile {
public:
    StagedFile(fs::path file, std::string_view data, mode_t mode);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    void commit();

private:
    fs::path file_;
    fs::path temp_;
    bool committed_ = false;
};

// Stages `data` for `file` and commits it at once.
void replace_file(const fs::path& file, std::string_view data, mode_t mode);

}  // namespace hl::base
