/*
 * Downloads over libcurl, into memory with http_get or to a file with http_download. Each passes
 * perform() a Sink whose write function enforces the size limit. perform() checks the URL, runs
 * one transfer and turns failures into exceptions, while on_data() hands each received block to
 * the sink.
 */
#include "updater/http_fetch.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "base/file_io.h"
#include "net/curl_library.h"

namespace hl::updater {

namespace {

// Who a missing libcurl is reported for.
const std::string kWho = "The updater";

// State of one transfer. It lives on the caller's stack, and perform() fills in `lib` and `curl`
// before curl can call on_data().
struct Sink {
    std::function<bool(const char*, std::size_t)> write;  // false aborts
    const DownloadEvents* events = nullptr;
    const net::CurlLibrary* lib = nullptr;
    CURL* curl = nullptr;
    bool started = false;
    // Set by `write` before it answers false, so that perform() can report the real cause.
    std::string error;
};

// Called by curl for each block of the body. Returning `len` accepts the block; a different count
// makes curl stop with a write error.
size_t on_data(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    const net::CurlLibrary& c = *s->lib;
    size_t len = size * n;
    if (!s->started) {
        s->started = true;
        long status = 0;
        c.easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 300) return len;  // the error page is discarded; the status is reported below
        if (s->events && s->events->started) {
            // curl answers -1 when the server sent no length, which is passed on as nullopt.
            curl_off_t total = -1;
            c.easy_getinfo(s->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
            s->events->started(total >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total))
                                          : std::nullopt);
        }
    }
    // Checked again because the test above covers only the first block; later blocks of an error
    // page must be dropped too.
    long status = 0;
    c.easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300) return len;
    if (!s->write(data, len)) return 0;
    if (s->events && s->events->chunk) s->events->chunk(len);
    return len;
}

std::string host_of(const std::string& url) {
    const net::CurlLibrary& c = net::curl_library(kWho);
    std::unique_ptr<CURLU, decltype(c.url_cleanup)> u(c.url(), c.url_cleanup);
    std::string host;
    if (u && c.url_set(u.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* h = nullptr;
        if (c.url_get(u.get(), CURLUPART_HOST, &h, 0) == CURLUE_OK && h) host = h;
        c.free(h);
    }
    return host;
}

void perform(const std::string& url, Sink& sink) {
    check_fetch_url(url);
    const net::CurlLibrary& c = net::curl_library(kWho);
    std::unique_ptr<CURL, decltype(c.easy_cleanup)> handle(c.easy_init(), c.easy_cleanup);
    if (!handle) throw std::runtime_error("cannot start a download");
    CURL* curl = handle.get();
    sink.lib = &c;
    sink.curl = curl;
    // Zeroed so that an empty text means curl gave no detail, and the general description of the
    // code is used instead.
    char errbuf[CURL_ERROR_SIZE] = {0};
    c.easy_setopt(curl, CURLOPT_URL, url.c_str());
    c.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    c.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    c.easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Redirects may go only to https, even when the first request was plain http to loopback.
    c.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Keeps curl from using signals for timeouts, which would be unsuitable in a process with
    // several threads.
    c.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    c.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    // A stalled transfer (under 1 byte/s for 30 s) fails instead of hanging.
    c.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    c.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    c.easy_setopt(curl, CURLOPT_USERAGENT, "HoundLog-Updater");
    c.easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    c.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    c.easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    CURLcode rc = c.easy_perform(curl);
    long status = 0;
    c.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Comes first because a refused write also makes `rc` an error, which would otherwise be
    // reported as an unreachable server.
    if (!sink.error.empty()) throw std::runtime_error(sink.error);
    if (rc != CURLE_OK)
        throw std::runtime_error("Could not reach the update server: " +
                                 std::string(*errbuf ? errbuf : c.easy_strerror(rc)));
    // curl reports success for a 404 as well, so the status needs its own test.
    if (status < 200 || status >= 300)
        throw std::runtime_error("The update server answered HTTP " + std::to_string(status));
}

}  // namespace

bool is_loopback_url(const std::string& url) {
    auto scheme_end = url.find("://");
    std::string scheme = scheme_end == std::string::npos ? "" : url.substr(0, scheme_end);
    // tolower is undefined for negative values, hence the cast to unsigned char.
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string host = host_of(url);
    return (scheme == "http" || scheme == "https") && (host == "127.0.0.1" || host == "[::1]" || host == "localhost");
}

// Accepts https to any host and plain http only to loopback; throws for the rest, including text
// without "://".
void check_fetch_url(const std::string& url) {
    auto scheme_end = url.find("://");
    std::string scheme = scheme_end == std::string::npos ? "" : url.substr(0, scheme_end);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "https") return;
    if (scheme == "http") {
        if (is_loopback_url(url)) return;
        std::string host = host_of(url);
        throw std::runtime_error("refusing plain http to " + (host.empty() ? url : host) +
                                 ": updates travel over https");
    }
    throw std::runtime_error("refusing to download " + url + ": not an https address");
}

std::string http_get(const std::string& url, std::size_t max_bytes) {
    std::string body;
    Sink sink;
    sink.write = [&](const char* d, std::size_t n) {
        // Tested before appending, so the body never exceeds the limit: with a limit of 10 and 8
        // bytes held, 2 more fit and 3 are refused.
        if (body.size() + n > max_bytes) {
            sink.error = "The update server's answer is larger than " + std::to_string(max_bytes) + " bytes";
            return false;
        }
        body.append(d, n);
        return true;
    };
    perform(url, sink);
    return body;
}

void http_download(const std::string& url, const std::filesystem::path& dest, std::uint64_t max_bytes,
                   const DownloadEvents& events) {
    // Truncates an existing file and happens before the URL is checked, so a failed download
    // leaves `dest` behind, empty or partial.
    int raw_fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (raw_fd < 0) throw std::runtime_error("cannot create " + dest.string());
    base::UniqueFd file(raw_fd);
    const int fd = file.get();
    std::uint64_t written = 0;
    Sink sink;
    sink.events = &events;
    sink.write = [&](const char* d, std::size_t n) {
        if (written + n > max_bytes) {
            sink.error = "The update package is larger than " + std::to_string(max_bytes) + " bytes";
            return false;
        }
        // write may take fewer bytes than asked: if 1000 of 4096 go out, the loop continues with
        // the remaining 3096. An interrupted call is repeated.
        while (n > 0) {
            ssize_t w = ::write(fd, d, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                sink.error = "cannot write " + dest.string();
                return false;
            }
            d += w;
            n -= static_cast<std::size_t>(w);
            written += static_cast<std::uint64_t>(w);
        }
        return true;
    };
    perform(url, sink);
    // Success is reported only once the data has been flushed to disk.
    if (::fsync(fd) != 0) throw std::runtime_error("cannot flush " + dest.string());
}

}  // namespace hl::updater
