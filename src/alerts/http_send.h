#pragma once
// One HTTP request of an alert, on libcurl (opened with the first send, so
// the program starts without it): a time limit for the whole exchange, and a
// flag that ends it at once when the app quits.
#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "alerts/channel_requests.h"

namespace hl::alerts {

// What failed, in the words Settings shows: "HTTP 403 Forbidden", "timed out
// after 10 s", "connection refused (…curl's text…)".
class SendFailure : public std::runtime_error {
public:
    SendFailure(std::string text, std::optional<int> status, bool retryable)
        : std::runtime_error(std::move(text)), status(status), retryable(retryable) {}
    std::optional<int> status;
    // Whether trying again later may succeed: the network, a timeout, a
    // server error or 408/429, not a refusal of the request itself.
    bool retryable;
};

// "10 s", "0.25 s".
std::string seconds_text(std::chrono::milliseconds);

// Sends `request` and answers the status of a 2xx answer. Redirects are not
// followed (a POST would turn into a GET). Throws SendFailure.
int send_request(const OutgoingRequest& request, std::chrono::milliseconds timeout, const std::atomic<bool>& cancelled);

}  // namespace hl::alerts
