#include "media/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "platform/os_error.h"

namespace hl::media {

namespace {

[[noreturn]] void fail(int err) { throw std::runtime_error(platform::os_error_text(err)); }

// A path with an embedded NUL would silently name a different (shorter) file
// once handed to the system.
const char* c_path(const fs::path& p) {
    if (p.native().find('\0') != std::string::npos)
        throw std::runtime_error("file name contained an unexpected NUL byte");
    return p.c_str();
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

int open_or_fail(const fs::path& p, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::open(c_path(p), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) fail(errno);
    return fd;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

}  // namespace

void create_dir_all(const fs::path& dir) {
    if (dir.empty()) return;
    const char* c = c_path(dir);
    if (::mkdir(c, 0777) == 0) return;
    int err = errno;
    if (err == EEXIST) {
        struct stat st {};
        if (::stat(c, &st) == 0 && S_ISDIR(st.st_mode)) return;
        fail(EEXIST);
    }
    if (err != ENOENT) fail(err);
    fs::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) fail(err);
    create_dir_all(parent);
    if (::mkdir(c, 0777) == 0) return;
    err = errno;
    struct stat st {};
    // Another writer may have made it in between.
    if (err == EEXIST && ::stat(c, &st) == 0 && S_ISDIR(st.st_mode)) return;
    fail(err);
}

void write_file(const fs::path& file, std::string_view data) {
    Fd f(open_or_fail(file, O_WRONLY | O_CREAT | O_TRUNC, 0666));
    write_all(f.fd, data);
}

void append_file(const fs::path& file, std::string_view data) {
    Fd f(open_or_fail(file, O_WRONLY | O_CREAT | O_APPEND, 0666));
    write_all(f.fd, data);
}

std::string read_file(const fs::path& file) {
    Fd f(open_or_fail(file, O_RDONLY));
    std::string out;
    struct stat st {};
    if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

void copy_file_over(const fs::path& src, const fs::path& dest) {
    Fd in(open_or_fail(src, O_RDONLY));
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) fail(errno);
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error("the source path is neither a regular file nor a symlink to a regular file");
    // Opening the destination empties it; when it is the source itself that
    // would destroy the very bytes about to be copied.
    struct stat dst {};
    if (::stat(c_path(dest), &dst) == 0 && dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) return;

    mode_t perms = st.st_mode & 07777;
    Fd out(open_or_fail(dest, O_WRONLY | O_CREAT | O_TRUNC, perms));
    if (::fchmod(out.fd, perms) != 0) fail(errno);
    char buf[1 << 17];
    for (;;) {
        ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (n == 0) break;
        write_all(out.fd, std::string_view(buf, static_cast<std::size_t>(n)));
    }
}

bool path_exists(const fs::path& p) {
    struct stat st {};
    return ::stat(c_path(p), &st) == 0;
}

void remove_file(const fs::path& p) {
    if (::unlink(c_path(p)) != 0) fail(errno);
}

void remove_dir_all(const fs::path& p) {
    c_path(p);
    std::error_code ec;
    fs::remove_all(p, ec);
    if (ec) throw std::runtime_error(platform::os_error_text(ec));
}

std::vector<DirEntry> list_dir(const fs::path& dir, bool strict) {
    DirPtr d(::opendir(c_path(dir)));
    if (!d) fail(errno);
    std::vector<DirEntry> out;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d.get());
        if (!e) {
            if (errno != 0 && strict) fail(errno);
            break;
        }
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        bool is_dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (strict) fail(errno);
                continue;
            }
            is_dir = S_ISDIR(st.st_mode);
        }
        out.push_back({std::string(name), is_dir});
    }
    return out;
}

std::optional<std::uint64_t> size_following_links(const fs::path& p) {
    struct stat st {};
    if (p.native().find('\0') != std::string::npos || ::stat(p.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

TreeSize tree_size(const fs::path& dir) {
    if (dir.native().find('\0') != std::string::npos) return {};
    DirPtr root(::opendir(dir.c_str()));
    if (!root) return {};
    TreeSize total;
    // Depth first with the open folders on an explicit stack: deep trees
    // neither grow the call stack nor build long path texts, and at most one
    // folder per level is open at a time.
    std::vector<DirPtr> open;
    open.push_back(std::move(root));
    while (!open.empty()) {
        DIR* d = open.back().get();
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            if (errno != 0) return {};
            open.pop_back();
            continue;
        }
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
        if (S_ISDIR(st.st_mode)) {
            int child = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) return {};
            DirPtr sub(::fdopendir(child));
            if (!sub) {
                ::close(child);
                return {};
            }
            open.push_back(std::move(sub));
        } else {
            total.files += 1;
            total.bytes += static_cast<std::uint64_t>(st.st_size);
        }
    }
    return total;
}

}  // namespace hl::media
