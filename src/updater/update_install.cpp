/*
 * Installs an update package as a version folder under a root and points the `current` link at it.
 * The package is unpacked into a staging folder, its digest and program are checked, and the tree
 * is flushed; only then is the folder renamed to its version and the link replaced by a second
 * rename. A failure before the first rename removes the staging folder through Leftover and leaves
 * `current` as it was. Older versions go last, once the switch is done. The remaining functions
 * find the root, classify where a program runs from and judge version names.
 */
#include "updater/update_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "updater/archive_library.h"
#include "updater/leftover.h"
#include "updater/release_manifest.h"

namespace hl::updater {

namespace fs = std::filesystem;

namespace {

// The leading dot keeps these names apart from versions, since valid_version_name refuses it. The
// next install removes whatever still carries the prefix.
constexpr std::string_view kStagingPrefix = ".staging-";

bool fsync_path(const fs::path& p, bool directory) {
    int fd = ::open(p.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Every file and folder of `dir`, then `dir` itself.
bool fsync_tree(const fs::path& dir) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        auto st = it->symlink_status(ec);
        if (ec) return false;
        // Links are passed over because fsync_path opens with O_NOFOLLOW and would fail on them.
        if (fs::is_symlink(st)) continue;
        if (!fsync_path(it->path(), fs::is_directory(st))) return false;
    }
    // An iterator error also ends the loop, so `ec` is tested once more before the tree counts as
    // flushed.
    return !ec && fsync_path(dir, true);
}

// Strips the archive's single top folder; "" when the name must be refused.
std::string inner_name(const std::string& name, std::string& top) {
    // With "houndlog-1.1.0/bin/houndlog" as the first entry, `top` becomes "houndlog-1.1.0" and
    // the answer is "bin/houndlog"; the entry "houndlog-1.1.0/" gives ".", the staging folder
    // itself. A later entry under another top folder is refused.
    fs::path p(name);
    if (p.is_absolute()) return {};
    // Compares whole path parts, so a name such as "a..b" is allowed.
    for (const auto& part : p)
        if (part == "..") return {};
    auto slash = name.find('/');
    std::string first = name.substr(0, slash);
    if (top.empty()) top = first;
    else if (first != top) return {};
    if (slash == std::string::npos || slash + 1 == name.size()) return ".";
    return name.substr(slash + 1);
}

[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(why); }

// libarchive reads the package through the one open descriptor.
struct ReadState {
    PackageFile& package;
    std::vector<char> buf = std::vector<char>(1 << 16);
    std::string error;
};

la_ssize_t read_package(struct archive*, void* data, const void** out) {
    auto* st = static_cast<ReadState*>(data);
    *out = st->buf.data();
    // An exception must not travel through libarchive's C code, so it stops here and becomes -1,
    // the sign of a failed read. A return of 0 tells libarchive the package has ended.
    try {
        return static_cast<la_ssize_t>(st->package.read(st->buf.data(), st->buf.size()));
    } catch (const std::exception& e) {
        st->error = e.what();
        return -1;
    }
}

void unpack(PackageFile& archive, const fs::path& dest) {
    const ArchiveLibrary& a = archive_library();
    std::unique_ptr<struct archive, decltype(a.read_free)> in(a.read_new(), a.read_free);
    std::unique_ptr<struct archive, decltype(a.write_free)> out(a.write_disk_new(), a.write_free);
    if (!in || !out) refuse("cannot unpack the update: out of memory");
    auto reason = [&](struct archive* ar) {
        const char* text = a.error_string(ar);
        return std::string(text ? text : "unknown error");
    };
    a.read_support_format_tar(in.get());
    a.read_support_filter_gzip(in.get());
    a.read_support_filter_xz(in.get());
    // Never owners from the archive; refuse ".." and writes through links,
    // whatever the name checks below let through. (Names are rewritten to
    // absolute paths inside the staging folder once they have been checked.)
    a.write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                            ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    // Starts the digest at the first byte, so that finish_pass in install_archive covers the whole
    // package.
    archive.rewind();
    ReadState reading{archive};
    if (a.read_open(in.get(), &reading, nullptr, read_package, nullptr) != ARCHIVE_OK)
        refuse("the update package cannot be opened: " + reason(in.get()));
    std::string top;
    archive_entry* entry = nullptr;
    int r;
    while ((r = a.read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
        const char* raw_name = a.entry_pathname(entry);
        const std::string raw = raw_name ? raw_name : "";
        std::string name = inner_name(raw, top);
        if (name.empty()) refuse("the update package holds an unsafe name: " + raw);
        auto type = a.entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            refuse("the update package holds an entry of an unsupported type: " + raw);
        if (a.entry_hardlink(entry)) refuse("the update package holds a hard link: " + raw);
        if (type == AE_IFLNK) {
            const char* link = a.entry_symlink(entry);
            std::string target = link ? link : "";
            // Stricter than the check on names: two dots anywhere refuse the link, even "a..b". A
            // plain relative target such as "libx.so.1" passes.
            if (target.empty() || target.front() == '/' || target.find("..") != std::string::npos)
                refuse("the update package holds a link out of its folder: " + raw);
        }
        // The entry gets its full path under `dest`, so the working directory plays no part in
        // where it lands.
        fs::path target = (dest / name).lexically_normal();
        a.entry_set_pathname(entry, target.c_str());
        a.entry_set_uid(entry, getuid());
        a.entry_set_gid(entry, getgid());
        // Drops set-id and sticky bits and write access for group and others: 0775 becomes 0755
        // and 0664 becomes 0644.
        a.entry_set_perm(entry, a.entry_perm(entry) & 0755);
        if (a.write_header(out.get(), entry) != ARCHIVE_OK) refuse("cannot unpack the update: " + reason(out.get()));
        const void* buf;
        size_t size;
        la_int64_t offset;
        int d;
        while ((d = a.read_data_block(in.get(), &buf, &size, &offset)) == ARCHIVE_OK)
            if (a.write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK)
                refuse("cannot unpack the update: " + reason(out.get()));
        if (d != ARCHIVE_EOF) refuse("the update package is damaged: " + reason(in.get()));
        if (a.write_finish_entry(out.get()) != ARCHIVE_OK) refuse("cannot unpack the update: " + reason(out.get()));
    }
    // Anything but ARCHIVE_OK ends the loop, and only a proper end of the archive is accepted; a
    // header read with a warning refuses the package too.
    if (r != ARCHIVE_EOF) refuse("the update package is damaged: " + reason(in.get()));
    // Closing applies the folder permissions and times libarchive had put off, so its result
    // counts as much as that of the writes.
    if (a.write_close(out.get()) != ARCHIVE_OK) refuse("cannot unpack the update: " + reason(out.get()));
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

}  // namespace

std::optional<fs::path> per_user_install_root() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return fs::path(home) / ".local" / "lib" / "houndlog";
}

InstallKind install_kind(const fs::path& exe, const fs::path& root) {
    std::error_code ec;
    // Resolving links first means a program started through root/current is judged by the version
    // folder it really lies in.
    fs::path real = fs::weakly_canonical(exe, ec);
    fs::path real_root = fs::weakly_canonical(root, ec);
    auto starts_with = [](const fs::path& p, const fs::path& prefix) {
        // Compares path part by part, so "/optional/x" does not count as lying under "/opt".
        auto [a, b] = std::mismatch(prefix.begin(), prefix.end(), p.begin(), p.end());
        return a == prefix.end();
    };
    // An empty root would be a prefix of every path, hence the test. This case comes first, so a
    // root that itself lies under /opt still gives PerUser.
    if (!real_root.empty() && starts_with(real, real_root)) return InstallKind::PerUser;
    if (starts_with(real, "/usr") || starts_with(real, "/opt")) return InstallKind::System;
    return InstallKind::Other;
}

bool valid_version_name(const std::string& version) {
    if (version.empty() || version.size() > 64 || version.front() == '.' || !compare_versions(version, "0.0.0"))
        return false;
    // compare_versions does not look at the characters of prerelease or build parts, so
    // "1.0.0+a/b" gets past it. The slash is refused here, because the version becomes a folder
    // name.
    for (char c : version)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+')) return false;
    return true;
}

std::string current_version(const fs::path& root) {
    std::error_code ec;
    fs::path target = fs::read_symlink(root / "current", ec);
    // With no readable link the answer is "", which equals no valid version name.
    return ec ? std::string() : target.filename().string();
}

void install_archive(const fs::path& root, const fs::path& archive, const std::string& version) {
    PackageFile package(archive);
    install_archive(root, package, version);
}

void install_archive(const fs::path& root, PackageFile& archive, const std::string& version,
                     const std::string& expected_sha256) {
    // Must come before the first path built from `version`.
    if (!valid_version_name(version)) refuse("refusing to install version `" + version + "`");
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) refuse("cannot create " + root.string() + ": " + ec.message());

    // Staging folders left by an install that was killed are garbage.
    for (const auto& e : fs::directory_iterator(root, ec))
        if (e.path().filename().string().rfind(kStagingPrefix, 0) == 0) remove_quietly(e.path());

    // Lies inside the root so that the later rename stays on one file system, where it is a single
    // step.
    const fs::path staging = root / (std::string(kStagingPrefix) + version + "-" + std::to_string(::getpid()));
    remove_quietly(staging);
    fs::create_directory(staging, ec);
    if (ec) refuse("cannot create " + staging.string() + ": " + ec.message());
    Leftover unpacked(staging);  // until it has its version's name
    unpack(archive, staging);
    // What libarchive left unread counts too: the whole package must be the verified one.
    if (const std::string sha = archive.finish_pass(); !expected_sha256.empty() && sha != expected_sha256)
        refuse("the update package changed after it was verified");
    // symlink_status does not follow links, so a bin/houndlog that is a link is refused.
    auto exe_status = fs::symlink_status(staging / "bin" / "houndlog", ec);
    if (ec || !fs::is_regular_file(exe_status) ||
        (exe_status.permissions() & fs::perms::owner_exec) == fs::perms::none)
        refuse("the update package has no bin/houndlog program");
    // The contents must reach the disk before the folder gets its version's name, or a crash could
    // leave that name on an incomplete copy.
    if (!fsync_tree(staging)) refuse("cannot flush the unpacked update to disk");

    // Read before the switch: it guards the current version from being replaced and is the one
    // older version the cleanup spares.
    const std::string previous = current_version(root);
    const fs::path target = root / version;
    if (fs::exists(fs::symlink_status(target, ec))) {
        if (previous == version) refuse("version " + version + " is already the current version");
        // A complete copy from an earlier install that was never switched to.
        fs::path old = root / (std::string(kStagingPrefix) + "old-" + version + "-" + std::to_string(::getpid()));
        // A rename cannot replace a folder that has contents, so the old copy moves aside first.
        // Deleting it under the staging prefix means a broken-off removal leaves no half version
        // under a version's name.
        fs::rename(target, old, ec);
        if (ec) refuse("cannot replace " + target.string() + ": " + ec.message());
        remove_quietly(old);
    }
    fs::rename(staging, target, ec);
    if (ec) refuse("cannot move the update into place: " + ec.message());
    unpacked.keep();
    // The new name is flushed before `current` is pointed at it, so the link does not reach the
    // disk ahead of its target.
    fsync_path(root, true);

    const fs::path link_tmp = root / (std::string(kStagingPrefix) + "current-" + std::to_string(::getpid()));
    remove_quietly(link_tmp);
    fs::create_symlink(version, link_tmp, ec);
    // The rename replaces the old link in one step, so `current` names either the previous version
    // or the new one throughout. Its target is the bare version name, resolved relative to the
    // root.
    if (!ec) fs::rename(link_tmp, root / "current", ec);
    if (ec) {
        remove_quietly(link_tmp);
        refuse("cannot switch to version " + version + ": " + ec.message());
    }
    fsync_path(root, true);

    // Keep the new and the previous version; older ones go.
    for (const auto& e : fs::directory_iterator(root, ec)) {
        std::string name = e.path().filename().string();
        // Going from 1.0.0 to 1.1.0 keeps both and removes a 0.9.0 folder. Entries whose names are
        // not versions stay untouched.
        if (name == version || name == previous || name == "current" || !valid_version_name(name)) continue;
        if (fs::is_directory(e.symlink_status(ec))) remove_quietly(e.path());
    }
}

}  // namespace hl::updater
