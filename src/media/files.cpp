/*
 * Wraps POSIX file calls for the commands that store, copy, list and measure media. Failures of
 * most operations go through fail as exceptions built from errno, while the two size functions
 * answer with nullopt or zeros so that a missing file does not stop a report. No state is kept
 * between calls. Open folders are owned by DirPtr, which closes them on every way out, exceptions
 * included.
 */
#include "media/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "base/file_io.h"
#include "base/os_error.h"

namespace hl::media {

namespace {

using base::c_path;

[[noreturn]] void fail(int err) { base::throw_os_error(err); }

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

}  // namespace

void create_dir_all(const fs::path& dir) {
    if (dir.empty()) return;
    const char* c = c_path(dir);
    if (::mkdir(c, 0777) == 0) return;
    // Copied at once, because the stat below may overwrite errno.
    int err = errno;
    if (err == EEXIST) {
        struct stat st {};
        // stat follows links, so a link to a folder counts as an existing folder.
        if (::stat(c, &st) == 0 && S_ISDIR(st.st_mode)) return;
        fail(EEXIST);
    }
    if (err != ENOENT) fail(err);
    fs::path parent = dir.parent_path();
    // Ends the recursion: a bare relative name has an empty parent, and the root is its own
    // parent.
    if (parent.empty() || parent == dir) fail(err);
    // With only /d present, /d/clips/7 fails with ENOENT, this call makes /d/clips, and the second
    // mkdir makes 7.
    create_dir_all(parent);
    if (::mkdir(c, 0777) == 0) return;
    err = errno;
    struct stat st {};
    // Another writer may have made it in between.
    if (err == EEXIST && ::stat(c, &st) == 0 && S_ISDIR(st.st_mode)) return;
    fail(err);
}

void copy_file_over(const fs::path& src, const fs::path& dest) {
    base::UniqueFd in(base::open_file(src, O_RDONLY));
    struct stat st {};
    // Examines the open descriptor, so the type and permissions belong to the file that is
    // actually read.
    if (::fstat(in.get(), &st) != 0) fail(errno);
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error("the source path is neither a regular file nor a symlink to a regular file");
    // Opening the destination empties it; when it is the source itself that
    // would destroy the very bytes about to be copied.
    struct stat dst {};
    if (::stat(c_path(dest), &dst) == 0 && dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) return;

    mode_t perms = st.st_mode & 07777;
    base::UniqueFd out(base::open_file(dest, O_WRONLY | O_CREAT | O_TRUNC, perms));
    // The mode given to open is cut by the umask and ignored for an existing file: 0664 under
    // umask 022 would arrive as 0644.
    if (::fchmod(out.get(), perms) != 0) fail(errno);
    char buf[1 << 17];
    for (;;) {
        ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (n == 0) break;
        base::write_all(out.get(), std::string_view(buf, static_cast<std::size_t>(n)));
    }
    // Closed explicitly because a write error can surface only at close, and a destructor could
    // not report it.
    out.close_or_throw();
}

bool path_exists(const fs::path& p) {
    struct stat st {};
    return ::stat(c_path(p), &st) == 0;
}

void remove_file(const fs::path& p) {
    if (::unlink(c_path(p)) != 0) fail(errno);
}

void remove_dir_all(const fs::path& p) {
    // Called for its check of the path; the result is not used.
    c_path(p);
    std::error_code ec;
    fs::remove_all(p, ec);
    if (ec) throw std::runtime_error(base::os_error_text(ec));
}

std::vector<DirEntry> list_dir(const fs::path& dir, bool strict) {
    DirPtr d(::opendir(c_path(dir)));
    if (!d) fail(errno);
    std::vector<DirEntry> out;
    for (;;) {
        // readdir returns null both at the end and on an error; only a cleared errno tells them
        // apart.
        errno = 0;
        dirent* e = ::readdir(d.get());
        if (!e) {
            if (errno != 0 && strict) fail(errno);
            break;
        }
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        bool is_dir = e->d_type == DT_DIR;
        // Some file systems do not report the type, so only then is the entry examined itself.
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
    // c_str() would end at an embedded NUL and measure a different path.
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
        // Fetched anew each round, since the stack changes; a parent's listing resumes where it
        // stopped once its subfolder is popped.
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
            // Opened relative to its parent, and O_NOFOLLOW refuses an entry that became a link
            // after the check above.
            int child = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) return {};
            DirPtr sub(::fdopendir(child));
            // fdopendir owns the descriptor only on success, so a failure must close it here.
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
