#include "monitor_server/server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>

#include <iostream>
#include <stdexcept>
#include <mutex>

#include "monitor_server/mjpeg_stream.h"
#include "monitor_server/routes.h"
#include "monitor_server/websocket_feed.h"
#include "net/accept_retry.h"
#include "net/session.h"

namespace hl::monitor_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

void report_error(const std::string& text) {
    // One write, so lines from several threads do not interleave.
    std::cerr << ("Monitor server error: " + text + "\n") << std::flush;
}

namespace {

// Requests are small (the phone sends no bodies of note). A peer has 10 s from
// connecting to send its first request's header; only a paired phone's
// connection stays open after an answer, idle for up to a minute. The routes
// set keep-alive and length themselves, and feeds take their connection over.
net::SessionOptions session_options(std::shared_ptr<net::Admission> admission) {
    net::SessionOptions o;
    o.body_limit = 64 * 1024;
    o.header_timeout = std::chrono::seconds(10);
    o.timeout = std::chrono::seconds(60);
    o.no_delay = false;
    o.finish_answers = false;
    o.admission = std::move(admission);
    return o;
}

std::shared_ptr<const net::Handler> monitor_handler(std::shared_ptr<MonitorState> state,
                                                    std::shared_ptr<net::ConnectionRegistry> registry) {
    return std::make_shared<const net::Handler>([state, registry](HttpRequest&& req, net::Exchange exchange) {
        Handling handling = handle_request(req, *state);
        if (handling.keyed) exchange.trust();
        switch (handling.next) {
            case Handling::Next::Respond:
                return exchange.reply(std::move(handling.response));
            case Handling::Next::Stream:
                return start_mjpeg_stream(exchange.take_stream(), req.version(), state, registry);
            case Handling::Next::Socket:
                return start_websocket_feed(exchange.take_stream(), std::move(req), state, registry);
        }
    });
}

}  // namespace

Server::Server(asio::io_context& io, std::shared_ptr<MonitorState> state)
    : io_(io),
      state_(std::move(state)),
      handler_(monitor_handler(state_, connections_)),
      options_(session_options(net::Admission::create(kAdmissionLimits))),
      acceptor_(asio::make_strand(io)) {}

std::shared_ptr<Server> Server::launch(asio::io_context& io, std::shared_ptr<MonitorState> state, std::uint16_t port) {
    auto server = std::make_shared<Server>(io, std::move(state));
    const std::string address = "0.0.0.0:" + std::to_string(port);
    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
    auto& a = server->acceptor_;
    a.open(endpoint.protocol(), ec);
    if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) a.bind(endpoint, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        const std::string text = "Failed to bind to " + address + ": " + ec.message();
        report_error(text);
        throw std::runtime_error(text);
    }
    server->port_ = a.local_endpoint(ec).port();
    asio::post(a.get_executor(), [server] { server->accept(); });
    return server;
}

void Server::accept() {
    std::lock_guard lock(acceptor_mutex_);
    if (!acceptor_.is_open()) return;
    acceptor_.async_accept(asio::make_strand(io_), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            net::start_session(std::move(socket), self->options_, self->handler_, self->connections_);
            return self->accept();
        }
        if (net::only_that_connection_failed(ec)) return self->accept();
        // Out of descriptors and the like: say so and try again shortly
        // rather than leave the phone without a server for the rest of the run.
        report_error("Server error: " + ec.message());
        auto timer = std::make_shared<asio::steady_timer>(self->io_, net::kAcceptPause);
        timer->async_wait([self, timer](beast::error_code) { self->accept(); });
    });
}

void Server::stop() {
    {
        // Closed here, not on the strand, so a start right after a stop can
        // bind the same port; the mutex keeps this apart from accept().
        std::lock_guard lock(acceptor_mutex_);
        beast::error_code ignored;
        acceptor_.close(ignored);
    }
    connections_->close();
}

}  // namespace hl::monitor_server
