#pragma once
// Local media (clips, reels, thumbnails, photos) for the page's <video> and
// <img> elements, over loopback HTTP with Range support. Only files under the
// application data directory or the temporary directory are ever served.
#include <filesystem>
#include <string>

#include "net/http.h"

namespace hl::platform {

namespace http = net::http;
using net::HttpRequest;
using net::HttpResponse;
using net::make_response;

inline constexpr std::string_view kMediaPrefix = "/__media/";

struct MediaScope {
    std::filesystem::path data_dir;
    std::filesystem::path temp_dir;
};

// Answers GET/HEAD of kMediaPrefix + <absolute path, percent-encoded>.
// The caller has already checked the run token.
HttpResponse serve_media(const HttpRequest& req, const MediaScope& scope);

// The one-line range rule, split out for tests: parses "bytes=a-b", "bytes=a-",
// "bytes=-n" against `size`. Returns false for an unsatisfiable or malformed range.
bool parse_byte_range(std::string_view header, std::uint64_t size, std::uint64_t& first, std::uint64_t& last);

}  // namespace hl::platform
