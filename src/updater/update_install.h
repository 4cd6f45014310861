#pragma once
// The per-user installation that updates itself:
//   ~/.local/lib/houndlog/<version>/bin/houndlog   one folder per version
//   ~/.local/lib/houndlog/current -> <version>      the version that starts
//   ~/.local/bin/houndlog -> ../lib/houndlog/current/bin/houndlog
// An update unpacks into a staging folder, flushes it to disk, renames it to
// its version folder and only then swaps `current`, by renaming a new link
// over the old one. A process killed at any point leaves `current` naming a
// complete version. The previous version stays so a failed start can go back.
#include <filesystem>
#include <optional>
#include <string>

#include "updater/package_file.h"

namespace hl::updater {

// $HOME/.local/lib/houndlog; none when HOME is unknown.
std::optional<std::filesystem::path> per_user_install_root();

enum class InstallKind {
    PerUser,  // runs from <root>/<version>/bin: updates itself
    System,   // installed by the package manager under /usr or /opt: cannot
    Other,    // a build tree: an update installs the per-user copy
};
InstallKind install_kind(const std::filesystem::path& exe, const std::filesystem::path& root);

// Whether `version` is safe as a folder name: digits, letters, '.', '-', '+'.
bool valid_version_name(const std::string& version);

// Unpacks the .tar.gz `archive` (one top folder holding bin/houndlog) as
// version `version` under `root` and makes it current. Throws
// std::runtime_error with why not; on failure `current` is untouched.
// `expected_sha256`, when given, is the digest of the bytes that were
// verified: a package that reads otherwise now is refused before it is
// switched to.
void install_archive(const std::filesystem::path& root, PackageFile& archive, const std::string& version,
                     const std::string& expected_sha256 = {});
void install_archive(const std::filesystem::path& root, const std::filesystem::path& archive,
                     const std::string& version);

// The version `current` names, or "" when there is none.
std::string current_version(const std::filesystem::path& root);

}  // namespace hl::updater
