#pragma once
// One HTTP/1.1 connection: reads requests one after another, hands each to
// the server's handler and writes its answer, which may come from any thread.
// A handler may instead take the connection over (a stream or a websocket).
// Shared by the loopback servers (media, serve mode) and the monitor server.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <functional>
#include <memory>

#include "net/connections.h"
#include "net/http.h"

namespace hl::net {

struct SessionOptions {
    std::size_t body_limit = 512u << 20;
    // For each read of a request and each write of an answer.
    std::chrono::seconds timeout{120};
    // Answers go out as header and body writes; with Nagle's algorithm and
    // delayed ACKs small ones are held back by tens of ms.
    bool no_delay = true;
    // The session sets keep-alive from the request and the length from the
    // body. Off, answers go out exactly as the handler built them (the
    // monitor's routes decide both themselves).
    bool finish_answers = true;
};

class HttpSession;

// What a handler holds for one request.
class Exchange {
public:
    // Sends the answer; from any thread, once.
    void reply(HttpResponse res) const;
    // Takes the connection over; only inside the handler, on the session's
    // strand, instead of replying. The session then ends without closing it.
    boost::beast::tcp_stream take_stream() const;

private:
    friend class HttpSession;
    explicit Exchange(std::shared_ptr<HttpSession> s) : session_(std::move(s)) {}
    std::shared_ptr<HttpSession> session_;
};

using Handler = std::function<void(HttpRequest&&, Exchange)>;

// Starts a session on `socket` (already on a strand of its own). With a
// registry, the session is listed there while open, so the server's stop
// ends it.
void start_session(boost::asio::ip::tcp::socket socket, const SessionOptions& options,
                   std::shared_ptr<const Handler> handler, std::shared_ptr<ConnectionRegistry> registry = nullptr);

}  // namespace hl::net
