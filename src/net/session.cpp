#include "net/session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>

#include <array>
#include <limits>
#include <optional>

namespace hl::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

class HttpSession : public Connection, public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, const SessionOptions& options, std::shared_ptr<const Handler> handler,
                std::shared_ptr<ConnectionRegistry> registry)
        : stream_(std::move(socket)), options_(options), handler_(std::move(handler)), registry_(std::move(registry)) {
        if (options_.no_delay) {
            beast::error_code ignored;
            stream_.socket().set_option(tcp::no_delay(true), ignored);
        }
    }

    ~HttpSession() override {
        if (registry_) registry_->remove(this);
    }

    void start() {
        if (registry_) registry_->add(shared_from_this());
        asio::dispatch(executor_, [self = shared_from_this()] { self->admit(); });
    }

    void shut() override {
        asio::dispatch(executor_, [self = shared_from_this()] { self->close(); });
    }

    void send(HttpResponse res) {
        // Replies may arrive from worker threads; the socket belongs to the strand.
        asio::post(executor_, [self = shared_from_this(), res = std::move(res)]() mutable { self->write(std::move(res)); });
    }

    void trust() {
        if (ticket_) ticket_->trust();
    }

    beast::tcp_stream hand_off() {
        handed_off_ = true;
        return std::move(stream_);
    }

private:
    void admit() {
        if (options_.admission) {
            beast::error_code ec;
            auto peer = stream_.socket().remote_endpoint(ec);
            if (!ec) ticket_ = options_.admission->admit(peer.address().to_string(), weak_from_this());
            if (!ticket_) return close();
        }
        read(options_.header_timeout);
    }

    void read(std::chrono::seconds header_timeout) {
        if (closed_ || handed_off_) return;
        parser_.emplace();
        // The size is judged after the header check, so a peer without the
        // token hears that and not how large a body may be. (Not boost::none:
        // Beast compares a Content-Length with it as smaller than any value.)
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        // A deadline for the whole header, not a wait per byte.
        stream_.expires_after(header_timeout);
        http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->on_header(ec);
        });
    }

    void on_header(beast::error_code ec) {
        if (ec) return close();
        if (options_.check_header) {
            if (auto refusal = options_.check_header(parser_->get().base())) return refuse(std::move(*refusal));
        }
        // Beast compares a Content-Length with the limit only while it reads
        // the header, and a chunked body as it comes.
        if (auto length = parser_->content_length(); length && *length > options_.body_limit)
            return refuse(http::status::payload_too_large, "Payload Too Large");
        parser_->body_limit(options_.body_limit);
        if (parser_->is_done()) return on_read({});
        stream_.expires_after(options_.timeout);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->on_read(ec);
        });
    }

    void on_read(beast::error_code ec) {
        if (ec == http::error::body_limit) return refuse(http::status::payload_too_large, "Payload Too Large");
        if (ec) return close();
        stream_.expires_never();
        auto req = parser_->release();
        keep_alive_ = req.keep_alive();
        (*handler_)(std::move(req), Exchange(shared_from_this()));
    }

    void refuse(http::status status, std::string text) {
        refuse(make_response(parser_->get(), status, std::move(text)));
    }

    // The body, if any, stays unread, so the connection cannot go on.
    void refuse(HttpResponse res) {
        refused_ = true;
        keep_alive_ = false;
        res.keep_alive(false);
        res.prepare_payload();
        write(std::move(res));
    }

    void write(HttpResponse res) {
        if (closed_ || handed_off_) return;
        if (options_.finish_answers) {
            res.keep_alive(keep_alive_);
            res.prepare_payload();
        }
        auto shared = std::make_shared<HttpResponse>(std::move(res));
        stream_.expires_after(options_.timeout);
        http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code ec, std::size_t) {
            if (!ec && self->refused_) return self->linger();
            if (ec || !shared->keep_alive()) return self->close();
            self->read(self->options_.timeout);
        });
    }

    // Closing with the peer's body unread would reset the connection, and the
    // peer would lose the refusal before it read it: stop sending, then read
    // and drop what still comes for a moment, into one small buffer.
    void linger() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kLinger);
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(discard_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ >= kLingerBytes) return self->close();
            self->drain();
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
    // Kept apart from the stream, which moves away when a handler takes the
    // connection over.
    asio::any_io_executor executor_ = stream_.get_executor();
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    SessionOptions options_;
    std::shared_ptr<const Handler> handler_;
    std::shared_ptr<ConnectionRegistry> registry_;
    std::unique_ptr<Admission::Ticket> ticket_;
    static constexpr std::chrono::seconds kLinger{2};
    static constexpr std::size_t kLingerBytes = 8u << 20;
    std::array<char, 16 * 1024> discard_{};
    std::size_t drained_ = 0;
    bool refused_ = false;
    bool keep_alive_ = false;
    bool closed_ = false;
    bool handed_off_ = false;
};

void Exchange::reply(HttpResponse res) const { session_->send(std::move(res)); }

beast::tcp_stream Exchange::take_stream() const { return session_->hand_off(); }

void Exchange::trust() const { session_->trust(); }

void start_session(tcp::socket socket, const SessionOptions& options, std::shared_ptr<const Handler> handler,
                   std::shared_ptr<ConnectionRegistry> registry) {
    std::make_shared<HttpSession>(std::move(socket), options, std::move(handler), std::move(registry))->start();
}

}  // namespace hl::net
