/*
 * Reads the release manifest's JSON for one platform and orders version texts.
 * parse_release_manifest delegates to read_release_manifest, which fills the struct member by
 * member and answers a reason at the first fault; an empty reason means success. Versions are
 * split by parse_version into three numbers and a list of prerelease identifiers, which
 * compare_versions then goes through from left to right.
 */
#include "updater/release_manifest.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <vector>

#include "base/base64.h"
#include "updater/minisign.h"

namespace hl::updater {

namespace {

struct Version {
    unsigned long long part[3] = {0, 0, 0};
    std::vector<std::string> pre;
};

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool parse_version(std::string_view text, Version& v) {
    if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    // Build metadata goes before the search for a hyphen, so the one in "1.0.0+a-b" does not start
    // a prerelease. Without a "+", find gives npos and the text stays whole.
    text = text.substr(0, text.find('+'));
    auto dash = text.find('-');
    std::string_view core = text.substr(0, dash);
    for (int i = 0; i < 3; ++i) {
        auto dot = core.find('.');
        if ((i < 2) != (dot != std::string_view::npos)) return false;
        std::string_view num = core.substr(0, dot);
        // Up to 18 digits fit an unsigned long long, so from_chars cannot overflow and its result
        // needs no check.
        if (!all_digits(num) || num.size() > 18) return false;
        std::from_chars(num.data(), num.data() + num.size(), v.part[i]);
        core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
    }
    if (dash != std::string_view::npos) {
        std::string_view pre = text.substr(dash + 1);
        if (pre.empty()) return false;
        while (true) {
            auto dot = pre.find('.');
            std::string_view id = pre.substr(0, dot);
            // Catches doubled and trailing dots, as in "1.0.0-a..b" or "1.0.0-rc.".
            if (id.empty()) return false;
            v.pre.emplace_back(id);
            if (dot == std::string_view::npos) break;
            pre.remove_prefix(dot + 1);
        }
    }
    return true;
}

int compare_ids(const std::string& a, const std::string& b) {
    bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        // The digits are compared as text, the longer number being the larger, so "9" comes before
        // "10" and no length can overflow.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (an != bn) return an ? -1 : 1;  // numeric identifiers sort first
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::string text_member(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    // An absent member and a null one both read as "". Another type throws, which
    // read_release_manifest catches and turns into its reason.
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_string()) throw std::runtime_error(std::string("`") + key + "` is not a text");
    return it->get<std::string>();
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    Version va, vb;
    if (!parse_version(a, va) || !parse_version(b, vb)) return std::nullopt;
    for (int i = 0; i < 3; ++i)
        if (va.part[i] != vb.part[i]) return va.part[i] < vb.part[i] ? -1 : 1;
    // With equal numbers, the side without a prerelease is newer: 1.0.0 against 1.0.0-rc.1 gives
    // 1. Two plain releases give 0.
    if (va.pre.empty() || vb.pre.empty()) return va.pre.empty() == vb.pre.empty() ? 0 : (va.pre.empty() ? 1 : -1);
    for (size_t i = 0; i < va.pre.size() && i < vb.pre.size(); ++i)
        if (int c = compare_ids(va.pre[i], vb.pre[i])) return c;
    if (va.pre.size() == vb.pre.size()) return 0;
    // When the shared identifiers are equal, the shorter list is older: 1.0.0-rc comes before
    // 1.0.0-rc.1.
    return va.pre.size() < vb.pre.size() ? -1 : 1;
}

namespace {

// "" when `out` holds the manifest's entry for `platform`, else why not.
std::string read_release_manifest(std::string_view json_text, std::string_view platform, ReleaseManifest& out) {
    // The `false` makes the parser return a discarded value for bad JSON instead of throwing.
    auto doc = nlohmann::json::parse(json_text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return "the release manifest is not valid JSON";
    try {
        out.version = text_member(doc, "version");
        out.notes = text_member(doc, "notes");
        out.pub_date = text_member(doc, "pub_date");
        // Only tests the form: nullopt means the text is no version, which also refuses an absent
        // one, read as "".
        if (!compare_versions(out.version, "0.0.0"))
            return "the release manifest's version `" + out.version + "` is not a version";
        auto platforms = doc.find("platforms");
        if (platforms == doc.end() || !platforms->is_object()) return "the release manifest lists no platforms";
        auto entry = platforms->find(std::string(platform));
        if (entry == platforms->end() || !entry->is_object())
            return "the release manifest has no package for " + std::string(platform);
        out.url = text_member(*entry, "url");
        std::string sig_b64 = text_member(*entry, "signature");
        if (out.url.empty()) return "the release manifest has no package URL for " + std::string(platform);
        if (sig_b64.empty()) return "the release manifest has no signature for " + std::string(platform);
        if (!base::base64_decode(sig_b64, out.signature))
            return "the release manifest's signature is not Base64";
    } catch (const std::exception& e) {
        return std::string("the release manifest is malformed: ") + e.what();
    }
    return {};
}

}  // namespace

base::Parsed<ReleaseManifest> parse_release_manifest(std::string_view json_text, std::string_view platform) {
    ReleaseManifest m;
    std::string reason = read_release_manifest(json_text, platform, m);
    if (!reason.empty()) return base::Parsed<ReleaseManifest>::refused(std::move(reason));
    return base::Parsed<ReleaseManifest>::ok(std::move(m));
}

}  // namespace hl::updater
