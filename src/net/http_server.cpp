#include "net/http_server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>

#include <atomic>

#include "net/session.h"

namespace hl::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
    asio::io_context& io;
    std::shared_ptr<const net::Handler> handler;
    SessionOptions options;
    tcp::acceptor acceptor;
    std::atomic<bool> stopped{false};

    State(asio::io_context& io_, HttpServer::Handler h, std::size_t limit)
        : io(io_),
          handler(std::make_shared<const net::Handler>(
              [h = std::move(h)](HttpRequest&& req, Exchange exchange) {
                  h(std::move(req), [exchange](HttpResponse res) { exchange.reply(std::move(res)); });
              })),
          acceptor(asio::make_strand(io_)) {
        options.body_limit = limit;
    }

    void accept() {
        acceptor.async_accept(asio::make_strand(io), [self = shared_from_this()](boost::beast::error_code ec, tcp::socket socket) {
            if (self->stopped) return;
            if (!ec) start_session(std::move(socket), self->options, self->handler);
            if (ec == asio::error::operation_aborted) return;
            self->accept();
        });
    }
};

HttpServer::HttpServer(asio::io_context& io, Handler handler, std::size_t body_limit)
    : state_(std::make_shared<State>(io, std::move(handler), body_limit)) {}

HttpServer::~HttpServer() { stop(); }

unsigned short HttpServer::listen(const std::string& address, unsigned short port) {
    tcp::endpoint endpoint(asio::ip::make_address(address), port);
    auto& a = state_->acceptor;
    a.open(endpoint.protocol());
    a.set_option(asio::socket_base::reuse_address(true));
    a.bind(endpoint);
    a.listen(asio::socket_base::max_listen_connections);
    unsigned short bound = a.local_endpoint().port();
    asio::post(a.get_executor(), [s = state_] { s->accept(); });
    return bound;
}

void HttpServer::stop() {
    if (!state_ || state_->stopped.exchange(true)) return;
    asio::post(state_->acceptor.get_executor(), [s = state_] {
        boost::beast::error_code ignored;
        s->acceptor.close(ignored);
    });
}

}  // namespace hl::net
