#include "monitor_server/websocket_feed.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <random>

namespace hl::monitor_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

class WebsocketFeed : public net::Connection, public std::enable_shared_from_this<WebsocketFeed> {
public:
    WebsocketFeed(beast::tcp_stream stream, std::shared_ptr<MonitorState> state, std::shared_ptr<net::ConnectionRegistry> registry)
        : ws_(std::move(stream)), state_(std::move(state)), registry_(std::move(registry)), coin_(std::random_device{}()) {}

    ~WebsocketFeed() override { registry_->remove(this); }

    void start(HttpRequest request) {
        registry_->add(shared_from_this());
        beast::get_lowest_layer(ws_).expires_never();
        // The handshake has a time limit; afterwards a silent phone is pinged
        // once `idle` passes and dropped when it stays silent as long again.
        // A phone that stopped reading cannot answer either, as its pong
        // waits behind our stalled writes.
        ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(30), state_->timeouts.idle, true});
        // The phone only ever sends control frames; keep what it may send small.
        ws_.read_message_max(4096);
        request_ = std::move(request);
        // Subscribed before the handshake's answer goes out: a phone that has
        // its answer may already be told something (a session's end, a
        // detection), and what is published meanwhile waits in the feeds.
        stats_ = state_->stats_feed->subscribe();
        audio_ = state_->audio_feed->subscribe();
        ws_.async_accept(request_, [self = shared_from_this()](beast::error_code ec) {
            if (ec || self->closed_) return self->close();
            // Between messages nothing else holds the connection: it owns
            // itself until it closes.
            self->self_ = self;
            self->read();
            self->pump();
        });
    }

    void shut() override {
        asio::dispatch(ws_.get_executor(), [self = shared_from_this()] { self->close(); });
    }

private:
    using Received = TextFeed::Received;
    using Kind = Received::Kind;

    // Runs on the strand: takes the next message of either feed and sends it;
    // with none, leaves wake-ups on both feeds and returns. One send at a time.
    void pump() {
        if (writing_ || closed_) return;
        for (;;) {
            bool lagged = false;
            // When both feeds have a message, a coin decides which is looked at
            // first, so a busy feed cannot starve the other.
            const bool stats_first = (coin_() & 1) != 0;
            for (int i = 0; i < 2; ++i) {
                const bool stats = (i == 0) == stats_first;
                Received r = (stats ? *stats_ : *audio_).next(wake());
                switch (r.kind) {
                    case Kind::Message: return send(std::move(r.message), stats);
                    case Kind::Lagged: lagged = true; break;  // the lost messages are skipped
                    case Kind::Closed: return close();
                    case Kind::Empty: break;
                }
                if (lagged) break;
            }
            if (!lagged) return;
        }
    }

    // A read is always pending: it answers pings, sees the phone's close
    // frame, and runs the idle timer. Messages from the phone are ignored.
    void read() {
        ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            self->incoming_.clear();
            self->read();
        });
    }

    TextFeed::Wake wake() {
        return [weak = weak_from_this()] {
            if (auto self = weak.lock()) asio::post(self->ws_.get_executor(), [self] { self->pump(); });
        };
    }

    void send(std::shared_ptr<const std::string> message, bool text) {
        writing_ = true;
        ws_.text(text);
        auto buffer = asio::buffer(*message);
        ws_.async_write(buffer, [self = shared_from_this(), message = std::move(message)](beast::error_code ec, std::size_t) {
            self->writing_ = false;
            if (ec) return self->close();
            self->pump();
        });
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        auto keep = std::move(self_);  // released when this call returns
        stats_.reset();
        audio_.reset();
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).close();
    }

    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<MonitorState> state_;
    std::shared_ptr<net::ConnectionRegistry> registry_;
    HttpRequest request_;
    beast::flat_buffer incoming_;
    std::unique_ptr<TextFeed::Subscription> stats_;
    std::unique_ptr<AudioFeed::Subscription> audio_;
    std::shared_ptr<WebsocketFeed> self_;
    std::minstd_rand coin_;
    bool writing_ = false;
    bool closed_ = false;
};

}  // namespace

void start_websocket_feed(beast::tcp_stream stream, HttpRequest request, std::shared_ptr<MonitorState> state,
                          std::shared_ptr<net::ConnectionRegistry> registry) {
    auto feed = std::make_shared<WebsocketFeed>(std::move(stream), std::move(state), std::move(registry));
    feed->start(std::move(request));
}

}  // namespace hl::monitor_server
