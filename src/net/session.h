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
#include <optional>

#include "net/admission.h"
#include "net/connections.h"
#include "net/http.h"

namespace hl::net {

// Looked at once a request's header is in, before any of its body is read: an
// answer here goes out instead, and the connection then closes with the body
// unread, so a peer without the token cannot make the server take in (or
// wait for) what it announced.
using HeaderCheck = std::function<std::optional<HttpResponse>(const http::request_header<>&)>;

struct SessionOptions {
    // The largest body read. One announced larger is answered 413 from its
    // header alone, and the connection closes.
    std::size_t body_limit = 1u << 20;
    // From the connection's start until its first request's header is in,
    // however slowly it trickles: a peer that never finishes a header never
    // holds its descriptor longer.
    std::chrono::seconds header_timeout{10};
    // For each later request (the keep-alive wait for it included), each body
    // and each write of an answer.
    std::chrono::seconds timeout{120};
    // Answers go out as header and body writes; with Nagle's algorithm and
    // delayed ACKs small ones are held back by tens of ms.
    bool no_delay = true;
    // The session sets keep-alive from the request and the length from the
    // body. Off, answers go out exactly as the handler built them (the
    // monitor's routes decide both themselves).
    bool finish_answers = true;
    HeaderCheck check_header;
    // With it, a connection holds a place while it is open and is closed at
    // once when none is left for it.
    std::shared_ptr<Admission> admission;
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
    // The request carried what the server asks for (the monitor's key): the
    // connection keeps its place under a flood; see Admission.
    void trust() const;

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
