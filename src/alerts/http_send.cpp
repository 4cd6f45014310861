/*
 * Performs one OutgoingRequest through libcurl and blocks until it ends. A 2xx status is returned;
 * anything else leaves as a SendFailure that carries the user's text, the HTTP status if there was
 * one, and whether another try makes sense. status_failure words an answer from the server,
 * transfer_failure a transfer that broke. The callbacks share an Exchange with send_request, which
 * keeps it alive for the whole transfer.
 */
#include "alerts/http_send.h"

#include <boost/beast/http/status.hpp>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "net/curl_library.h"

namespace hl::alerts {

namespace {

// Enough of an error answer for its explanation; the rest is dropped.
constexpr std::size_t kAnswerLimit = 16 * 1024;

// libcurl passes its address back to the callbacks as `user`. cancelled must be set before the
// transfer starts, because on_progress dereferences it unchecked.
struct Exchange {
    std::string answer;
    const std::atomic<bool>* cancelled = nullptr;
};

// Reports the full length even for bytes it drops: libcurl takes a smaller number as a write error
// and would abort, hiding the HTTP status. With 16000 bytes held and 1000 arriving, 384 are kept
// and 1000 returned.
size_t on_answer(char* data, size_t size, size_t n, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const size_t len = size * n;
    if (x->answer.size() < kAnswerLimit) x->answer.append(data, std::min(len, kAnswerLimit - x->answer.size()));
    return len;
}

// Called about once a second even while nothing moves, and at every chunk:
// a non-zero answer aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Exchange*>(user)->cancelled->load() ? 1 : 0;
}

// ntfy answers {"error":"…"}, Gotify {"error":"Unauthorized","errorDescription":"…"}:
// the explanation, when it says more than the status's own words.
std::string explanation(const std::string& answer, const std::string& reason) {
    // The false turns exceptions off: text that is not JSON gives a discarded value, which is not
    // an object, so an HTML error page adds nothing.
    const auto parsed = nlohmann::json::parse(answer, nullptr, false);
    if (!parsed.is_object()) return {};
    std::string text;
    // The more detailed member comes first, and the first one that is a string wins.
    for (const char* member : {"errorDescription", "error"}) {
        auto it = parsed.find(member);
        if (it != parsed.end() && it->is_string()) {
            text = it->get<std::string>();
            break;
        }
    }
    std::string clean;
    // Control characters go, so the message stays on one line; bytes from 0x80 up are kept for
    // UTF-8.
    for (unsigned char c : text)
        if (c >= 0x20 && c != 0x7f) clean.push_back(static_cast<char>(c));
    if (clean.size() > 200) clean = clean.substr(0, 200) + "…";
    auto lower = [](std::string s) {
        // tolower is undefined for negative values other than EOF, hence the cast to unsigned
        // char.
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // The comparison ignores case, but the text comes back as the server wrote it. A 401 whose
    // only text is "unauthorized" adds nothing to "HTTP 401 Unauthorized".
    return lower(clean) == lower(reason) ? std::string() : clean;
}

// A 404 answered with {"error":"no such topic"} becomes "HTTP 404 Not Found: no such topic". For a
// code Beast does not know, only the number is shown.
SendFailure status_failure(int status, const std::string& answer) {
    const auto phrase = boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(static_cast<unsigned>(status)));
    const std::string reason(phrase.data(), phrase.size());
    std::string text = "HTTP " + std::to_string(status);
    if (!reason.empty() && reason != "<unknown-status>") text += " " + reason;
    if (auto more = explanation(answer, reason); !more.empty()) text += ": " + more;
    // Server errors, a request timeout (408) and too many requests (429) can pass with time.
    // Others, such as 401 or 404, end the send at once.
    const bool retryable = status >= 500 || status == 408 || status == 429;
    return SendFailure(text, status, retryable);
}

// Needs the handle still open, as it reads the system error from it.
SendFailure transfer_failure(const net::CurlLibrary& c, CURL* curl, CURLcode rc, const char* errbuf,
                             std::chrono::milliseconds timeout) {
    // The buffer holds the more specific text but can be empty; then the general wording for the
    // code is used.
    const std::string detail = *errbuf ? errbuf : c.easy_strerror(rc);
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT: return SendFailure("timed out after " + seconds_text(timeout), std::nullopt, true);
        // Comes from a non-zero answer by on_progress.
        case CURLE_ABORTED_BY_CALLBACK: return SendFailure("cancelled: HoundLog is quitting", std::nullopt, false);
        case CURLE_COULDNT_CONNECT: {
            // Stays 0 if libcurl has no system error to give, which leads to the general wording.
            long os_errno = 0;
            c.easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
            const char* what = os_errno == ECONNREFUSED ? "connection refused" : "could not connect";
            return SendFailure(std::string(what) + " (" + detail + ")", std::nullopt, true);
        }
        case CURLE_COULDNT_RESOLVE_HOST: return SendFailure("host not found (" + detail + ")", std::nullopt, true);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
            return SendFailure("the TLS connection failed (" + detail + ")", std::nullopt, true);
        case CURLE_UNSUPPORTED_PROTOCOL:
        // Not retried, since the same address would be refused again. An address with a scheme
        // other than http or https ends here too.
        case CURLE_URL_MALFORMAT: return SendFailure("the address cannot be used (" + detail + ")", std::nullopt, false);
        default: return SendFailure("the request failed (" + detail + ")", std::nullopt, true);
    }
}

// Owns the list and frees it on every way out, including a throw. Copying one would free the same
// list twice.
struct HeaderList {
    const net::CurlLibrary& c;
    curl_slist* list = nullptr;
    ~HeaderList() { c.slist_free_all(list); }
    void add(const std::string& line) {
        // A failed append returns null and leaves the old list as it was, so `list` is replaced
        // only on success and the destructor can still free it. libcurl copies the string, so
        // `line` may be a temporary.
        curl_slist* grown = c.slist_append(list, line.c_str());
        if (!grown) throw SendFailure("the request could not be started", std::nullopt, true);
        list = grown;
    }
};

}  // namespace

std::string seconds_text(std::chrono::milliseconds ms) {
    const auto count = ms.count();
    if (count % 1000 == 0) return std::to_string(count / 1000) + " s";
    char out[32];
    std::snprintf(out, sizeof out, "%g s", static_cast<double>(count) / 1000.0);
    return out;
}

int send_request(const OutgoingRequest& request, std::chrono::milliseconds timeout, const std::atomic<bool>& cancelled) {
    const net::CurlLibrary* lib = nullptr;
    try {
        lib = &net::curl_library("Alerts");
    } catch (const std::exception& e) {
        // Not retryable, so the delivery queue records this failure after a single try.
        throw SendFailure(e.what(), std::nullopt, false);
    }
    const net::CurlLibrary& c = *lib;
    // Closes the handle on each of the throws below.
    std::unique_ptr<CURL, decltype(c.easy_cleanup)> handle(c.easy_init(), c.easy_cleanup);
    if (!handle) throw SendFailure("the request could not be started", std::nullopt, true);
    CURL* curl = handle.get();

    HeaderList headers{c};
    for (const auto& h : request.headers) headers.add(h.first + ": " + h.second);
    // libcurl would otherwise wait for "100 Continue" before a larger body.
    headers.add("Expect:");

    Exchange exchange;
    exchange.cancelled = &cancelled;
    // Starts empty so that transfer_failure can tell whether libcurl wrote anything.
    char errbuf[CURL_ERROR_SIZE] = {0};
    const long ms = static_cast<long>(timeout.count());
    c.easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    c.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect therefore ends as a failed HTTP status, and the body and token headers go to no
    // other address.
    c.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which is needed when transfers run on several
    // threads.
    c.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Covers the whole transfer, connecting included.
    c.easy_setopt(curl, CURLOPT_TIMEOUT_MS, ms);
    c.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ms);
    c.easy_setopt(curl, CURLOPT_USERAGENT, "HoundLog");
    c.easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    // Changes only the method's name: the body is set up as for a POST, and a PUT takes the same
    // path.
    c.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // libcurl does not copy the body, so `request` must outlive the transfer. The size is given
    // because a JPEG contains zero bytes.
    c.easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    c.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    c.easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    c.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_answer);
    c.easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    // Without this libcurl never calls on_progress, and quitting would have to wait for the
    // timeout.
    c.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    c.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    c.easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);

    const CURLcode rc = c.easy_perform(curl);
    // Checked before rc, so a stop is reported as a cancellation whatever the transfer itself came
    // to.
    if (cancelled.load()) throw SendFailure("cancelled: HoundLog is quitting", std::nullopt, false);
    if (rc != CURLE_OK) throw transfer_failure(c, curl, rc, errbuf, timeout);
    long status = 0;
    c.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) throw status_failure(static_cast<int>(status), exchange.answer);
    return static_cast<int>(status);
}

}  // namespace hl::alerts
