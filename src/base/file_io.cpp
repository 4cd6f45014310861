/*
 * Wraps the POSIX file calls so that their failures surface as std::runtime_error, and retries
 * interrupted opens, reads and writes. write_file and append_file change the target in place;
 * StagedFile writes and syncs a ".tmp" neighbour, which commit() renames over the target in one
 * step. Writers end with close_or_throw, because UniqueFd's destructor drops a close error.
 */
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "base/os_error.h"

namespace hl::base {

void throw_os_error(int err) { throw std::runtime_error(os_error_text(err)); }

// C calls stop at the first NUL, so such a path would name a different file. The pointer belongs
// to `p` and lasts no longer than it.
const char* c_path(const fs::path& p) {
    if (p.native().find('\0') != std::string::npos)
        throw std::runtime_error("file name contained an unexpected NUL byte");
    return p.c_str();
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

void UniqueFd::close_or_throw() {
    // Cleared before the close so the destructor cannot close the same number again, when it may
    // already belong to another file.
    int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close fails; never retry it.
    if (::close(fd) != 0 && errno != EINTR) throw_os_error(errno);
}

int open_file(const fs::path& p, int flags, mode_t mode) {
    int fd;
    do fd = ::open(c_path(p), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) throw_os_error(errno);
    return fd;
}

// write may take fewer bytes than offered, so the loop goes on with the rest. When it throws, part
// of `data` may already be written.
void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

namespace {
void write_with(const fs::path& file, std::string_view data, int flags) {
    UniqueFd f(open_file(file, O_WRONLY | O_CREAT | flags, 0666));
    write_all(f.get(), data);
    f.close_or_throw();
}
}  // namespace

void write_file(const fs::path& file, std::string_view data) { write_with(file, data, O_TRUNC); }

// A failed append is cut back to the length found here, which relies on nobody else appending
// meanwhile.
void append_file(const fs::path& file, std::string_view data) {
    UniqueFd f(open_file(file, O_WRONLY | O_CREAT | O_APPEND, 0666));
    struct stat st {};
    if (::fstat(f.get(), &st) != 0) throw_os_error(errno);
    const off_t before = st.st_size;
    try {
        write_all(f.get(), data);
    } catch (...) {
        // Best effort: when even the cut fails, the write's own error is the one to report.
        while (::ftruncate(f.get(), before) != 0 && errno == EINTR) {
        }
        throw;
    }
    // After a failed close the descriptor is gone, so the cut goes by path.
    try {
        f.close_or_throw();
    } catch (...) {
        // A file system that reports the failed write only at close.
        while (::truncate(file.c_str(), before) != 0 && errno == EINTR) {
        }
        throw;
    }
}

std::string read_file(const fs::path& file) {
    UniqueFd f(open_file(file, O_RDONLY));
    std::string out;
    struct stat st {};
    // The size only saves reallocations; the loop reads until end of file, whatever fstat said.
    if (::fstat(f.get(), &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(f.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// `mode`, less the umask, applies because the file is always created new. A throwing constructor
// gets no destructor call, so the failure path below removes the temporary file itself.
StagedFile::StagedFile(fs::path file, std::string_view data, mode_t mode) : file_(std::move(file)) {
    temp_ = file_;
    temp_ += ".tmp";
    // A leftover of a crash would make O_EXCL fail; it holds nothing we need.
    ::unlink(c_path(temp_));
    int fd;
    do fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) throw std::runtime_error("cannot create " + temp_.string() + ": " + os_error_text(errno));
    UniqueFd f(fd);
    try {
        write_all(f.get(), data);
        // Synced before any rename, so a crash cannot leave the final name on data that never
        // reached the disk.
        if (::fsync(f.get()) != 0) throw_os_error(errno);
        f.close_or_throw();
    } catch (const std::exception& e) {
        ::unlink(temp_.c_str());
        throw std::runtime_error("cannot write " + temp_.string() + ": " + e.what());
    }
}

StagedFile::~StagedFile() {
    if (!committed_) ::unlink(temp_.c_str());
}

void StagedFile::commit() {
    if (::rename(temp_.c_str(), file_.c_str()) != 0) {
        std::string problem = "cannot rename " + temp_.string() + " to " + file_.string() + ": " + os_error_text(errno);
        throw std::runtime_error(problem);
    }
    // Set only after the rename worked; until then the destructor still removes the temporary
    // file.
    committed_ = true;
}

// The temporary StagedFile outlives commit(), so a failed rename is cleaned up too.
void replace_file(const fs::path& file, std::string_view data, mode_t mode) { StagedFile(file, data, mode).commit(); }

}  // namespace hl::base
