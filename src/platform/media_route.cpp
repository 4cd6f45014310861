/*
 * Answers a media request with a file from the two allowed folders, whole or in part. serve_media
 * turns the URL into a path, tests folder and type, and then opens the file. The range it sends
 * comes from parse_byte_range, or is the full file, and is then cut to the slice limit. Refusals
 * are plain responses with an error status.
 */
#include "platform/media_route.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/http_text.h"
#include "platform/assets.h"
#include "base/file_scope.h"

namespace hl::platform {

namespace {
// Large files go out in slices; the media element asks again for the rest.
constexpr std::uint64_t kMaxSlice = 8u << 20;

// What a media element or a fetch of sound reads. Anything a browser would
// run as a document (HTML, SVG, script) stays unserved, so a file the page
// wrote into the data directory never becomes a page of this origin.
bool is_media_type(std::string_view mime) {
    // Has to come before the prefix test, which "image/svg+xml" would pass.
    if (mime == "image/svg+xml") return false;
    return mime.starts_with("image/") || mime.starts_with("video/") || mime.starts_with("audio/");
}
}  // namespace

// With size 1000, "bytes=900-5000" gives 900 to 999, "bytes=-200" gives 800 to 999 and
// "bytes=1000-" fails. `last` is inclusive. On false, both outputs may have been overwritten and
// must not be used.
bool parse_byte_range(std::string_view h, std::uint64_t size, std::uint64_t& first, std::uint64_t& last) {
    if (h.substr(0, 6) != "bytes=" || size == 0) return false;
    h.remove_prefix(6);
    if (h.find(',') != std::string_view::npos) h = h.substr(0, h.find(','));  // first range only
    auto dash = h.find('-');
    if (dash == std::string_view::npos) return false;
    auto num = [](std::string_view s, std::uint64_t& out) {
        // Nineteen digits fit in 64 bits, so the sum below cannot overflow.
        if (s.empty() || s.size() > 19) return false;
        out = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return true;
    };
    std::string_view a = h.substr(0, dash), b = h.substr(dash + 1);
    if (a.empty()) {
        std::uint64_t n;
        if (!num(b, n) || n == 0) return false;
        // A suffix longer than the file means the whole file, and the test also keeps the
        // subtraction from wrapping.
        first = n >= size ? 0 : size - n;
        last = size - 1;
        return true;
    }
    if (!num(a, first) || first >= size) return false;
    if (b.empty()) {
        last = size - 1;
    } else {
        if (!num(b, last) || last < first) return false;
        if (last >= size) last = size - 1;
    }
    return true;
}

HttpResponse serve_media(const HttpRequest& req, const MediaScope& scope) {
    if (req.method() != http::verb::get && req.method() != http::verb::head)
        return make_response(req, http::status::method_not_allowed, "Method Not Allowed");
    std::string_view target = req.target();
    // The target must start with kMediaPrefix, which the caller has to ensure.
    // "/__media/home/u/a.mp4?token=x" becomes "/home/u/a.mp4" after the next line.
    std::string_view encoded = target.substr(kMediaPrefix.size() - 1);  // keep the leading '/'
    encoded = encoded.substr(0, encoded.find('?'));
    // Decoded before the folder test, so that the test and open see the same path.
    std::filesystem::path path = base::url_decode(encoded);
    if (!base::is_below_any(path, {scope.data_dir, scope.temp_dir}))
        return make_response(req, http::status::forbidden, "Forbidden");
    const std::string_view mime = mime_for(path.string());
    if (!is_media_type(mime)) return make_response(req, http::status::forbidden, "Forbidden");

    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        return make_response(req, http::status::not_found, "Not Found");
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // An empty file also has last = 0, which would count as one byte, hence the checks of `size`
    // further down.
    std::uint64_t first = 0, last = size ? size - 1 : 0;
    bool partial = false;
    if (auto range = req.find(http::field::range); range != req.end()) {
        if (!parse_byte_range(range->value(), size, first, last)) {
            ::close(fd);
            auto res = make_response(req, http::status::range_not_satisfiable, "");
            res.set(http::field::content_range, "bytes */" + std::to_string(size));
            return res;
        }
        partial = true;
    }
    // A plain request for a 20 MiB file thus gets status 206 with bytes 0-8388607/20971520, though
    // it named no range.
    if (size && last - first + 1 > kMaxSlice) {
        last = first + kMaxSlice - 1;
        partial = true;
    }
    std::string body;
    if (size && req.method() == http::verb::get) {
        body.resize(static_cast<size_t>(last - first + 1));
        size_t got = 0;
        while (got < body.size()) {
            // pread may deliver less than asked, so the loop goes on from first + got.
            ssize_t n = ::pread(fd, body.data() + got, body.size() - got, static_cast<off_t>(first + got));
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        body.resize(got);
    }
    ::close(fd);
    auto res = make_response(req, partial ? http::status::partial_content : http::status::ok, std::move(body), mime);
    res.set(http::field::accept_ranges, "bytes");
    res.set("X-Content-Type-Options", "nosniff");
    if (partial) res.set(http::field::content_range, "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    // HEAD reads no bytes, so the length of the matching GET body is set by hand.
    if (req.method() == http::verb::head) res.content_length(partial ? last - first + 1 : size);
    return res;
}

}  // namespace hl::platform
