#pragma once
// HTTP(S) GET for the updater, on libcurl (loaded with the first request).
// Plain http is accepted only for loopback hosts (the vendor service in
// tests); redirects may only go to https. Failures throw std::runtime_error
// with the text the Updates screen shows.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace hl::updater {

// Returns when `url` may be fetched: https anywhere, http only on 127.0.0.1,
// [::1] or localhost. Else throws with the reason.
void check_fetch_url(const std::string& url);

// Whether `url` is an http or https address whose host is loopback, judged
// by the same URL parser the download uses (so "user@host" tricks fail).
bool is_loopback_url(const std::string& url);

// The whole answer, at most `max_bytes`.
std::string http_get(const std::string& url, std::size_t max_bytes);

struct DownloadEvents {
    std::function<void(std::optional<std::uint64_t> total)> started;
    std::function<void(std::size_t chunk)> chunk;
};

// Streams the answer into `dest` (created or truncated, flushed to disk).
void http_download(const std::string& url, const std::filesystem::path& dest, std::uint64_t max_bytes,
                   const DownloadEvents& events);

}  // namespace hl::updater
