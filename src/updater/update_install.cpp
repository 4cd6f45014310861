#include "updater/update_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "updater/release_manifest.h"

namespace hl::updater {

namespace fs = std::filesystem;

namespace {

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
        if (fs::is_symlink(st)) continue;
        if (!fsync_path(it->path(), fs::is_directory(st))) return false;
    }
    return !ec && fsync_path(dir, true);
}

// Strips the archive's single top folder; "" when the name must be refused.
std::string inner_name(const std::string& name, std::string& top) {
    fs::path p(name);
    if (p.is_absolute()) return {};
    for (const auto& part : p)
        if (part == "..") return {};
    auto slash = name.find('/');
    std::string first = name.substr(0, slash);
    if (top.empty()) top = first;
    else if (first != top) return {};
    if (slash == std::string::npos || slash + 1 == name.size()) return ".";
    return name.substr(slash + 1);
}

std::string unpack(const fs::path& archive, const fs::path& dest) {
    using ReadPtr = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
    using WritePtr = std::unique_ptr<struct archive, decltype(&archive_write_free)>;
    ReadPtr in(archive_read_new(), archive_read_free);
    WritePtr out(archive_write_disk_new(), archive_write_free);
    archive_read_support_format_tar(in.get());
    archive_read_support_filter_gzip(in.get());
    archive_read_support_filter_xz(in.get());
    // Never owners from the archive; refuse ".." and writes through links,
    // whatever the name checks below let through. (Names are rewritten to
    // absolute paths inside the staging folder once they have been checked.)
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    if (archive_read_open_filename(in.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK)
        return std::string("the update package cannot be opened: ") + archive_error_string(in.get());
    std::string top;
    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
        const char* raw = archive_entry_pathname(entry);
        std::string name = inner_name(raw ? raw : "", top);
        if (name.empty()) return "the update package holds an unsafe name: " + std::string(raw ? raw : "");
        auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return "the update package holds an entry of an unsupported type: " + std::string(raw);
        if (archive_entry_hardlink(entry)) return "the update package holds a hard link: " + std::string(raw);
        if (type == AE_IFLNK) {
            std::string target = archive_entry_symlink(entry) ? archive_entry_symlink(entry) : "";
            if (target.empty() || target.front() == '/' || target.find("..") != std::string::npos)
                return "the update package holds a link out of its folder: " + std::string(raw);
        }
        fs::path target = (dest / name).lexically_normal();
        archive_entry_set_pathname(entry, target.c_str());
        archive_entry_set_uid(entry, getuid());
        archive_entry_set_gid(entry, getgid());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return std::string("cannot unpack the update: ") + archive_error_string(out.get());
        const void* buf;
        size_t size;
        la_int64_t offset;
        int d;
        while ((d = archive_read_data_block(in.get(), &buf, &size, &offset)) == ARCHIVE_OK)
            if (archive_write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK)
                return std::string("cannot unpack the update: ") + archive_error_string(out.get());
        if (d != ARCHIVE_EOF)
            return std::string("the update package is damaged: ") + archive_error_string(in.get());
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return std::string("cannot unpack the update: ") + archive_error_string(out.get());
    }
    if (r != ARCHIVE_EOF) return std::string("the update package is damaged: ") + archive_error_string(in.get());
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return std::string("cannot unpack the update: ") + archive_error_string(out.get());
    return {};
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

}  // namespace

fs::path per_user_install_root() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) throw std::runtime_error("HOME is not set");
    return fs::path(home) / ".local" / "lib" / "houndlog";
}

InstallKind install_kind(const fs::path& exe, const fs::path& root) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(exe, ec);
    fs::path real_root = fs::weakly_canonical(root, ec);
    auto starts_with = [](const fs::path& p, const fs::path& prefix) {
        auto [a, b] = std::mismatch(prefix.begin(), prefix.end(), p.begin(), p.end());
        return a == prefix.end();
    };
    if (!real_root.empty() && starts_with(real, real_root)) return InstallKind::PerUser;
    if (starts_with(real, "/usr") || starts_with(real, "/opt")) return InstallKind::System;
    return InstallKind::Other;
}

bool valid_version_name(const std::string& version) {
    if (version.empty() || version.size() > 64 || version.front() == '.' || !compare_versions(version, "0.0.0"))
        return false;
    for (char c : version)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+')) return false;
    return true;
}

std::string current_version(const fs::path& root) {
    std::error_code ec;
    fs::path target = fs::read_symlink(root / "current", ec);
    return ec ? std::string() : target.filename().string();
}

std::string install_archive(const fs::path& root, const fs::path& archive, const std::string& version) {
    if (!valid_version_name(version)) return "refusing to install version `" + version + "`";
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return "cannot create " + root.string() + ": " + ec.message();

    // Staging folders left by an install that was killed are garbage.
    for (const auto& e : fs::directory_iterator(root, ec))
        if (e.path().filename().string().rfind(kStagingPrefix, 0) == 0) remove_quietly(e.path());

    const fs::path staging = root / (std::string(kStagingPrefix) + version + "-" + std::to_string(::getpid()));
    remove_quietly(staging);
    fs::create_directory(staging, ec);
    if (ec) return "cannot create " + staging.string() + ": " + ec.message();
    auto fail = [&](std::string why) {
        remove_quietly(staging);
        return why;
    };
    if (auto err = unpack(archive, staging); !err.empty()) return fail(err);
    auto exe_status = fs::symlink_status(staging / "bin" / "houndlog", ec);
    if (ec || !fs::is_regular_file(exe_status) ||
        (exe_status.permissions() & fs::perms::owner_exec) == fs::perms::none)
        return fail("the update package has no bin/houndlog program");
    if (!fsync_tree(staging)) return fail("cannot flush the unpacked update to disk");

    const std::string previous = current_version(root);
    const fs::path target = root / version;
    if (fs::exists(fs::symlink_status(target, ec))) {
        if (previous == version) return fail("version " + version + " is already the current version");
        // A complete copy from an earlier install that was never switched to.
        fs::path old = root / (std::string(kStagingPrefix) + "old-" + version + "-" + std::to_string(::getpid()));
        fs::rename(target, old, ec);
        if (ec) return fail("cannot replace " + target.string() + ": " + ec.message());
        remove_quietly(old);
    }
    fs::rename(staging, target, ec);
    if (ec) return fail("cannot move the update into place: " + ec.message());
    fsync_path(root, true);

    const fs::path link_tmp = root / (std::string(kStagingPrefix) + "current-" + std::to_string(::getpid()));
    remove_quietly(link_tmp);
    fs::create_symlink(version, link_tmp, ec);
    if (!ec) fs::rename(link_tmp, root / "current", ec);
    if (ec) {
        remove_quietly(link_tmp);
        return "cannot switch to version " + version + ": " + ec.message();
    }
    fsync_path(root, true);

    // Keep the new and the previous version; older ones go.
    for (const auto& e : fs::directory_iterator(root, ec)) {
        std::string name = e.path().filename().string();
        if (name == version || name == previous || name == "current" || !valid_version_name(name)) continue;
        if (fs::is_directory(e.symlink_status(ec))) remove_quietly(e.path());
    }
    return {};
}

}  // namespace hl::updater
