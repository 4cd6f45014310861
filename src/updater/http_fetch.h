#pragma once
// HTTP(S) GET for the updater, on libcurl. Plain http is accepted only for
// loopback hosts (the vendor service in tests); redirects may only go to https.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace hl::updater {

// "" when `url` may be fetched: https anywhere, http only on 127.0.0.1,
// [::1] or localhost. Else the reason.
std::string check_fetch_url(const std::string& url);

// Whether `url` is an http or https address whose host is loopback, judged
// by the same URL parser the download uses (so "user@host" tricks fail).
bool is_loopback_url(const std::string& url);

// Reads the whole answer into `body`, at most `max_bytes`. Returns "" or the failure.
std::string http_get(const std::string& url, std::string& body, std::size_t max_bytes);

struct DownloadEvents {
    std::function<void(std::optional<std::uint64_t> total)> started;
    std::function<void(std::size_t chunk)> chunk;
};

// Streams the answer into `dest` (created or truncated, flushed to disk).
std::string http_download(const std::string& url, const std::filesystem::path& dest, std::uint64_t max_bytes,
                          const DownloadEvents& events);

}  // namespace hl::updater
