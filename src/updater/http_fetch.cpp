#include "updater/http_fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace hl::updater {

namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::function<bool(const char*, std::size_t)> write;  // false aborts
    const DownloadEvents* events = nullptr;
    CURL* curl = nullptr;
    bool started = false;
    std::string error;
};

size_t on_data(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    size_t len = size * n;
    if (!s->started) {
        s->started = true;
        long status = 0;
        curl_easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 300) return len;  // the error page is discarded; the status is reported below
        if (s->events && s->events->started) {
            curl_off_t total = -1;
            curl_easy_getinfo(s->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
            s->events->started(total >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total))
                                          : std::nullopt);
        }
    }
    long status = 0;
    curl_easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300) return len;
    if (!s->write(data, len)) return 0;
    if (s->events && s->events->chunk) s->events->chunk(len);
    return len;
}

std::string host_of(const std::string& url) {
    CURLU* u = curl_url();
    std::string host;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* h = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) host = h;
        curl_free(h);
    }
    curl_url_cleanup(u);
    return host;
}

std::string perform(const std::string& url, Sink& sink) {
    if (auto err = check_fetch_url(url); !err.empty()) return err;
    global_init();
    CURL* curl = curl_easy_init();
    if (!curl) return "cannot start a download";
    sink.curl = curl;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    // A stalled transfer (under 1 byte/s for 30 s) fails instead of hanging.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "HoundLog-Updater");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (!sink.error.empty()) return sink.error;
    if (rc != CURLE_OK)
        return "Could not reach the update server: " + std::string(*errbuf ? errbuf : curl_easy_strerror(rc));
    if (status < 200 || status >= 300) return "The update server answered HTTP " + std::to_string(status);
    return {};
}

}  // namespace

bool is_loopback_url(const std::string& url) {
    auto scheme_end = url.find("://");
    std::string scheme = scheme_end == std::string::npos ? "" : url.substr(0, scheme_end);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string host = host_of(url);
    return (scheme == "http" || scheme == "https") && (host == "127.0.0.1" || host == "[::1]" || host == "localhost");
}

std::string check_fetch_url(const std::string& url) {
    auto scheme_end = url.find("://");
    std::string scheme = scheme_end == std::string::npos ? "" : url.substr(0, scheme_end);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "https") return {};
    if (scheme == "http") {
        if (is_loopback_url(url)) return {};
        std::string host = host_of(url);
        return "refusing plain http to " + (host.empty() ? url : host) + ": updates travel over https";
    }
    return "refusing to download " + url + ": not an https address";
}

std::string http_get(const std::string& url, std::string& body, std::size_t max_bytes) {
    body.clear();
    Sink sink;
    sink.write = [&](const char* d, std::size_t n) {
        if (body.size() + n > max_bytes) {
            sink.error = "The update server's answer is larger than " + std::to_string(max_bytes) + " bytes";
            return false;
        }
        body.append(d, n);
        return true;
    };
    return perform(url, sink);
}

std::string http_download(const std::string& url, const std::filesystem::path& dest, std::uint64_t max_bytes,
                          const DownloadEvents& events) {
    int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot create " + dest.string();
    std::uint64_t written = 0;
    Sink sink;
    sink.events = &events;
    sink.write = [&](const char* d, std::size_t n) {
        if (written + n > max_bytes) {
            sink.error = "The update package is larger than " + std::to_string(max_bytes) + " bytes";
            return false;
        }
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
    std::string err = perform(url, sink);
    if (err.empty() && ::fsync(fd) != 0) err = "cannot flush " + dest.string();
    ::close(fd);
    return err;
}

}  // namespace hl::updater
