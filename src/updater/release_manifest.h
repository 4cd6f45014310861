#pragma once
// The release manifest served at /releases/latest.json:
//   {"version":"1.1.0","notes":"...","pub_date":"2026-12-01T10:00:00Z",
//    "platforms":{"linux-x86_64":{"url":"https://.../houndlog-1.1.0-linux-x86_64.tar.gz",
//                                 "signature":"<Base64 of the .minisig file>"}}}
#include <optional>
#include <string>
#include <string_view>

#include "base/parsed.h"

namespace hl::updater {

struct ReleaseManifest {
    std::string version;
    std::string notes;     // "" when absent
    std::string pub_date;  // "" when absent
    std::string url;        // the package for the asked platform
    std::string signature;  // the minisign signature file's text (decoded)
};

// Parses `json_text` and picks `platform`; refused when the manifest is
// malformed, has no such platform or a bad version text.
base::Parsed<ReleaseManifest> parse_release_manifest(std::string_view json_text, std::string_view platform);

// Compares "MAJOR.MINOR.PATCH" with an optional "-prerelease" (a release is
// newer than its own prereleases); build metadata after "+" is ignored.
// Returns <0, 0 or >0; nullopt when either text is not such a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace hl::updater
