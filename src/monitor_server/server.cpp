#include "monitor_server/server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <mutex>
#include <iostream>
#include <optional>

#include "monitor_server/mjpeg_stream.h"
#include "monitor_server/routes.h"
#include "monitor_server/websocket_feed.h"

namespace hl::monitor_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

void report_error(const std::string& text) {
    // One write, so lines from several threads do not interleave.
    std::cerr << ("Monitor server error: " + text + "\n") << std::flush;
}

namespace {

// Requests are small (the phone sends no bodies of note); an idle keep-alive
// connection is closed after a minute.
constexpr std::size_t kBodyLimit = 64 * 1024;
constexpr std::chrono::seconds kReadTimeout{60};

class HttpSession : public Connection, public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, std::shared_ptr<MonitorState> state, std::shared_ptr<ConnectionRegistry> registry)
        : stream_(std::move(socket)), state_(std::move(state)), registry_(std::move(registry)) {}

    ~HttpSession() override { registry_->remove(this); }

    void start() {
        registry_->add(shared_from_this());
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
    }

    void shut() override {
        asio::dispatch(executor_, [self = shared_from_this()] { self->close(); });
    }

private:
    void read() {
        if (closed_) return;
        parser_.emplace();
        parser_->body_limit(kBodyLimit);
        stream_.expires_after(kReadTimeout);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            self->handle(self->parser_->release());
        });
    }

    void handle(HttpRequest req) {
        Handling handling = handle_request(req, *state_);
        switch (handling.next) {
            case Handling::Next::Respond:
                return reply(std::move(handling.response));
            case Handling::Next::Stream:
                handed_off_ = true;
                return start_mjpeg_stream(std::move(stream_), req.version(), state_, registry_);
            case Handling::Next::Socket:
                handed_off_ = true;
                return start_websocket_feed(std::move(stream_), std::move(req), state_, registry_);
        }
    }

    void reply(HttpResponse res) {
        auto shared = std::make_shared<HttpResponse>(std::move(res));
        stream_.expires_after(kReadTimeout);
        http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code ec, std::size_t) {
            if (ec || !shared->keep_alive()) return self->close();
            self->read();
        });
    }

    void close() {
        if (closed_ || handed_off_) return;
        closed_ = true;
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    // Kept apart from the stream, which moves away when the connection turns
    // into a stream or websocket.
    asio::any_io_executor executor_ = stream_.get_executor();
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<MonitorState> state_;
    std::shared_ptr<ConnectionRegistry> registry_;
    bool closed_ = false;
    bool handed_off_ = false;
};

bool is_connection_error(const beast::error_code& ec) {
    return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
           ec == asio::error::connection_refused;
}

}  // namespace

Server::Server(asio::io_context& io, std::shared_ptr<MonitorState> state)
    : io_(io), state_(std::move(state)), acceptor_(asio::make_strand(io)) {}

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
        report_error("Failed to bind to " + address + ": " + ec.message());
        return nullptr;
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
            std::make_shared<HttpSession>(std::move(socket), self->state_, self->connections_)->start();
            return self->accept();
        }
        if (is_connection_error(ec)) return self->accept();
        // Out of descriptors and the like: say so and try again shortly
        // rather than leave the phone without a server for the rest of the run.
        report_error("Server error: " + ec.message());
        auto timer = std::make_shared<asio::steady_timer>(self->io_, std::chrono::seconds(1));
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
