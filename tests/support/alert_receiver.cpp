#include "alert_receiver.h"

#include <boost/asio/executor_work_guard.hpp>

#include <algorithm>
#include <cctype>

#include "base/base64.h"

namespace hl::test {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // std::tolower is undefined for negative values, which a plain char above 0x7F may be, hence
    // the cast.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
    const std::string wanted = lower(name);
    for (const auto& h : headers)
        if (lower(h.first) == wanted) return h.second;
    return std::nullopt;
}

nlohmann::json request_json(const ReceivedRequest& r) {
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& h : r.headers) {
        const std::string name = lower(h.first);
        // "X-Tag: a" followed by "x-tag: b" leaves one entry, "x-tag" with "a", the same value
        // header("X-TAG") gives.
        if (!headers.contains(name)) headers[name] = h.second;
    }
    return {{"method", r.method}, {"target", r.target},           {"headers", headers},
            {"body", r.body},     {"bodyBase64", base::base64_encode(r.body)}, {"bytes", r.body.size()},
            {"at", r.at_ms}};
}

// An alert with the camera's picture is at most a few hundred kB; the
// receiver takes any body an alert could carry.
net::SessionOptions receiver_options() {
    net::SessionOptions options;
    options.body_limit = 16u << 20;
    return options;
}

AlertReceiver::AlertReceiver(unsigned short port)
    : server_(io_, [this](net::HttpRequest&& req, net::HttpServer::Reply reply) {
          ReceivedRequest r;
          r.method = std::string(req.method_string());
          r.target = std::string(req.target());
          for (const auto& field : req) r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
          r.body = std::move(req.body());
          r.at = std::chrono::steady_clock::now();
          r.at_ms = wall_ms();
          std::function<void(const ReceivedRequest&)> listener;
          std::optional<net::HttpResponse> res;
          {
              // One lock covers recording the request and choosing its answer, so status_ and
              // body_ are read as the pair that answer() set.
              std::lock_guard lock(mutex_);
              requests_.push_back(r);
              listener = listener_;
              if (hanging_) {
                  // Keeping the reply object leaves the client waiting; a later answer() does not
                  // release the replies held here.
                  held_.push_back(std::move(reply));
              } else {
                  res = net::make_response(req, static_cast<net::http::status>(status_), body_, "application/json");
              }
          }
          arrived_.notify_all();
          // The copied listener runs outside the lock, so it may call requests() or answer()
          // without deadlocking. The reply is already built by then: an answer() made in the
          // listener counts from the next request.
          if (listener) listener(r);
          if (res) reply(std::move(*res));
      }, receiver_options()) {
    port_ = server_.listen("127.0.0.1", port);
    // Started in the constructor's body, when the members declared after server_, which the
    // handler uses, are initialised.
    thread_ = std::thread([this] {
        // Without the guard run() would return as soon as it had nothing pending; with it, only
        // io_.stop() ends the thread.
        auto work = boost::asio::make_work_guard(io_);
        io_.run();
    });
}

AlertReceiver::~AlertReceiver() {
    server_.stop();
    io_.stop();
    // The join must come before the members go: the thread still uses io_, and destroying a
    // joinable std::thread terminates the program.
    thread_.join();
}

std::string AlertReceiver::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void AlertReceiver::answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    hanging_ = false;
}

void AlertReceiver::hang() {
    std::lock_guard lock(mutex_);
    hanging_ = true;
}

void AlertReceiver::on_request(std::function<void(const ReceivedRequest&)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

std::vector<ReceivedRequest> AlertReceiver::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool AlertReceiver::wait_for(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // Counts from construction, not from this call: requests_ only grows, so requests that came
    // earlier satisfy the wait at once.
    return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

}  // namespace hl::test
