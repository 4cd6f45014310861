#pragma once
// A loopback HTTP server standing for ntfy, Gotify or a webhook: it records
// every request whole (method, target, headers, body, when it came) and
// answers a status of the test's choosing, or hangs, leaving requests
// unanswered until it stops. Native tests use it in-process; browser tests
// run it as the `alert_receiver` program (alert_receiver_main.cpp).
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "net/http_server.h"

namespace hl::test {

struct ReceivedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
    std::string body;
    std::chrono::steady_clock::time_point at;
    std::int64_t at_ms = 0;  // wall clock

    // The first header of that name (case-insensitive), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

// One request as one line of JSON: {"method","target","headers":{name:value},
// "body" (as text, bad UTF-8 replaced),"bodyBase64","bytes","at"}. Header
// names are lower-cased; a repeated header keeps its first value.
nlohmann::json request_json(const ReceivedRequest&);

class AlertReceiver {
public:
    // Listens on 127.0.0.1:`port` (0: a free one) on a thread of its own.
    explicit AlertReceiver(unsigned short port = 0);
    ~AlertReceiver();
    AlertReceiver(const AlertReceiver&) = delete;
    AlertReceiver& operator=(const AlertReceiver&) = delete;

    unsigned short port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by `path`.
    std::string url(std::string_view path = "") const;

    // From now on answers `status` with `body` (the default: 200, "{}").
    void answer(int status, std::string body = "{}");
    // From now on leaves requests unanswered.
    void hang();
    // Called with each request as it arrives (the program prints it).
    void on_request(std::function<void(const ReceivedRequest&)> listener);

    std::vector<ReceivedRequest> requests() const;
    // Waits until `count` requests have arrived or `limit` passed; answers
    // whether they did.
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    boost::asio::io_context io_;
    net::HttpServer server_;
    unsigned short port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<ReceivedRequest> requests_;
    int status_ = 200;
    std::string body_ = "{}";
    bool hanging_ = false;
    std::function<void(const ReceivedRequest&)> listener_;
    std::vector<net::HttpServer::Reply> held_;  // the hanging requests' answers, never given
    std::thread thread_;
};

}  // namespace hl::test
