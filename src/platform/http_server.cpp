/*
 * Accepts TCP connections and runs a read, handle, write cycle on each until an error or a reply
 * without keep-alive ends it. The acceptor and each connection have a strand of their own, and
 * work from other threads is posted there. Pending callbacks hold shared pointers to the session,
 * and the session holds the server state, so both live as long as an operation needs them.
 */
#include "platform/http_server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>

#include <atomic>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>

namespace hl::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// Kept apart from HttpServer so that open connections can still reach the handler after the
// HttpServer object is gone. The io_context is a mere reference and must outlive this state.
struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
    asio::io_context& io;
    Handler handler;
    std::size_t body_limit;
    tcp::acceptor acceptor;
    std::atomic<bool> stopped{false};

    State(asio::io_context& io_, Handler h, std::size_t limit)
        : io(io_), handler(std::move(h)), body_limit(limit), acceptor(asio::make_strand(io_)) {}

    void accept();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::shared_ptr<HttpServer::State> server)
        : stream_(std::move(socket)), server_(std::move(server)) {
        // Replies go out as header and body writes; without this, Nagle's
        // algorithm and delayed ACKs hold small answers back by tens of ms.
        beast::error_code ignored;
        stream_.socket().set_option(tcp::no_delay(true), ignored);
    }

    void start() {
        // shared_from_this works only once a shared_ptr owns the session, so the first read starts
        // here and not in the constructor.
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
    }

private:
    void read() {
        // A parser takes one message, so each request gets a new one. buffer_ is kept, as it may
        // already hold the first bytes of the next request.
        parser_.emplace();
        parser_->body_limit(server_->body_limit);
        // This limit also covers the idle wait between two requests on a kept connection.
        stream_.expires_after(std::chrono::seconds(120));
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->on_read(ec);
        });
    }

    void on_read(beast::error_code ec) {
        // A client that has simply hung up lands here too, as do a timeout and a body above the
        // limit; none gets a reply.
        if (ec) return close();
        // The handler may take as long as it likes, so the read deadline must not run on while it
        // works.
        stream_.expires_never();
        auto req = parser_->release();
        keep_alive_ = req.keep_alive();
        auto self = shared_from_this();
        // The handler should call its reply once: a second call would start a second write on the
        // same stream. If it drops the reply uncalled, the last reference to the session goes and
        // the connection closes.
        server_->handler(std::move(req), [self](HttpResponse res) {
            // Replies may arrive from worker threads; the socket belongs to the strand.
            asio::post(self->stream_.get_executor(), [self, res = std::move(res)]() mutable { self->write(std::move(res)); });
        });
    }

    void write(HttpResponse res) {
        res.keep_alive(keep_alive_);
        res.prepare_payload();
        // async_write keeps a reference to the message, so the completion handler shares ownership
        // until the write is done.
        auto shared = std::make_shared<HttpResponse>(std::move(res));
        stream_.expires_after(std::chrono::seconds(120));
        http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code ec, std::size_t) {
            if (ec || !shared->keep_alive()) return self->close();
            // The next request is read only after this reply is out, which keeps answers in
            // request order.
            self->read();
        });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<HttpServer::State> server_;
    bool keep_alive_ = false;
};

}  // namespace

void HttpServer::State::accept() {
    acceptor.async_accept(asio::make_strand(io), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (self->stopped) return;
        if (!ec) std::make_shared<Session>(std::move(socket), self)->start();
        // A closed acceptor ends the loop; after another error, such as a failed single
        // connection, accepting goes on.
        if (ec == asio::error::operation_aborted) return;
        self->accept();
    });
}

HttpServer::HttpServer(asio::io_context& io, Handler handler, std::size_t body_limit)
    : state_(std::make_shared<State>(io, std::move(handler), body_limit)) {}

HttpServer::~HttpServer() { stop(); }

unsigned short HttpServer::listen(const std::string& address, unsigned short port) {
    tcp::endpoint endpoint(asio::ip::make_address(address), port);
    auto& a = state_->acceptor;
    a.open(endpoint.protocol());
    // Must precede bind, or a restart on a fixed port can fail while old connections linger in
    // TIME_WAIT.
    a.set_option(asio::socket_base::reuse_address(true));
    a.bind(endpoint);
    a.listen(asio::socket_base::max_listen_connections);
    // Asked of the socket, because with port 0 the system has chosen the number.
    unsigned short bound = a.local_endpoint().port();
    asio::post(a.get_executor(), [s = state_] { s->accept(); });
    return bound;
}

void HttpServer::stop() {
    // The exchange lets just the first call through, so an explicit stop followed by the
    // destructor is fine. Sessions already open are not cut off; they run until they end
    // themselves.
    if (!state_ || state_->stopped.exchange(true)) return;
    asio::post(state_->acceptor.get_executor(), [s = state_] {
        beast::error_code ignored;
        s->acceptor.close(ignored);
    });
}

HttpResponse make_response(const HttpRequest& req, http::status status, std::string body, std::string_view content_type) {
    HttpResponse res{status, req.version()};
    res.set(http::field::server, "HoundLog");
    res.set(http::field::content_type, content_type);
    res.set(http::field::cache_control, "no-store");
    res.body() = std::move(body);
    return res;
}

}  // namespace hl::platform
