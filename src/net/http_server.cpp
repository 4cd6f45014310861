/*
 * Accepts TCP connections and starts an HTTP session on each, adapting the simple reply callback
 * to the session's exchange. The accept loop, its retry timer and the closing of the acceptor run
 * on the acceptor's strand, and their handlers share ownership of the state, so it outlives the
 * server object until they finish.
 */
#include "net/http_server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>

#include <atomic>
#include <iostream>

#include "net/accept_retry.h"

namespace hl::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
    asio::io_context& io;
    std::shared_ptr<const net::Handler> handler;
    SessionOptions options;
    tcp::acceptor acceptor;
    std::atomic<bool> stopped{false};

    State(asio::io_context& io_, HttpServer::Handler h, SessionOptions o)
        : io(io_),
          handler(std::make_shared<const net::Handler>(
              [h = std::move(h)](HttpRequest&& req, Exchange exchange) {
                  // The callback's copy of the exchange keeps the session alive until the handler
                  // lets go of it, however late the answer comes.
                  h(std::move(req), [exchange](HttpResponse res) { exchange.reply(std::move(res)); });
              })),
          options(std::move(o)),
          acceptor(asio::make_strand(io_)) {}

    void accept() {
        // Each socket gets a strand of its own, so sessions can run in parallel.
        acceptor.async_accept(asio::make_strand(io), [self = shared_from_this()](boost::beast::error_code ec, tcp::socket socket) {
            // An accept may have succeeded just before the acceptor closed, so the error code
            // alone does not reveal a stop.
            if (self->stopped || ec == asio::error::operation_aborted) return;
            if (!ec) start_session(std::move(socket), self->options, self->handler);
            if (!ec || only_that_connection_failed(ec)) return self->accept();
            std::cerr << ("houndlog: loopback server: accepting a connection failed: " + ec.message() + "\n") << std::flush;
            auto timer = std::make_shared<asio::steady_timer>(self->acceptor.get_executor(), kAcceptPause);
            // The handler holds the timer, as destroying it would cancel the wait.
            timer->async_wait([self, timer](boost::beast::error_code) {
                // Closing the acceptor does not end this wait, so a stop during the pause is
                // noticed here.
                if (!self->stopped) self->accept();
            });
        });
    }
};

HttpServer::HttpServer(asio::io_context& io, Handler handler, SessionOptions options)
    : state_(std::make_shared<State>(io, std::move(handler), std::move(options))) {}

HttpServer::~HttpServer() { stop(); }

unsigned short HttpServer::listen(const std::string& address, unsigned short port) {
    tcp::endpoint endpoint(asio::ip::make_address(address), port);
    auto& a = state_->acceptor;
    a.open(endpoint.protocol());
    // Has to precede bind() to affect it.
    a.set_option(asio::socket_base::reuse_address(true));
    a.bind(endpoint);
    a.listen(asio::socket_base::max_listen_connections);
    // Read back from the socket because port 0 is replaced by the one the system picked.
    unsigned short bound = a.local_endpoint().port();
    asio::post(a.get_executor(), [s = state_] { s->accept(); });
    return bound;
}

void HttpServer::stop() {
    // The exchange lets one call through, so the destructor may follow an explicit stop().
    if (!state_ || state_->stopped.exchange(true)) return;
    asio::post(state_->acceptor.get_executor(), [s = state_] {
        boost::beast::error_code ignored;
        s->acceptor.close(ignored);
    });
}

}  // namespace hl::net
