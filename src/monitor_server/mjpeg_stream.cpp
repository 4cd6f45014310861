#include "monitor_server/mjpeg_stream.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <chrono>
#include <optional>

namespace hl::monitor_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::chrono::milliseconds kTick{200};

class MjpegStream : public net::Connection, public std::enable_shared_from_this<MjpegStream> {
public:
    MjpegStream(beast::tcp_stream stream, std::shared_ptr<MonitorState> state, std::shared_ptr<net::ConnectionRegistry> registry)
        : stream_(std::move(stream)), timer_(stream_.get_executor()), state_(std::move(state)), registry_(std::move(registry)) {}

    ~MjpegStream() override { registry_->remove(this); }

    void start(unsigned version) {
        registry_->add(shared_from_this());
        header_.version(version);
        header_.result(http::status::ok);
        header_.set(http::field::content_type, "multipart/x-mixed-replace; boundary=" + std::string(kMjpegBoundary));
        header_.set(http::field::cache_control, "no-cache, no-store");
        // The body runs until the connection closes.
        header_.keep_alive(false);
        serializer_.emplace(header_);
        stream_.expires_after(state_->timeouts.write);
        http::async_write_header(stream_, *serializer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec || self->closed_) return self->close();
            self->state_->stream_watchers.join();
            self->counted_ = true;
            self->next_tick_ = std::chrono::steady_clock::now();
            self->watch_for_departure();
            self->wait();
        });
    }

    void shut() override {
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
    }

private:
    // The phone sends nothing after its request, so anything that completes
    // a read means it left: end of stream, a reset, or bytes it has no
    // business sending. Without this, a stream with no frames to send would
    // never find out. Reads the socket itself: the stream's timeout is for
    // the writes.
    void watch_for_departure() {
        stream_.socket().async_read_some(asio::buffer(discard_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec == asio::error::operation_aborted) return;
            self->close();
        });
    }

    // A timer deadline in the past fires at once, so ticks missed while a
    // slow client held up a write are sent back to back until caught up.
    void wait() {
        timer_.expires_at(next_tick_);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->closed_) return;
            self->tick();
        });
    }

    void tick() {
        next_tick_ += kTick;
        frame_ = state_->latest_frame.load();
        if (!frame_ || frame_->empty()) return wait();
        head_ = mjpeg_part_head(frame_->size());
        static constexpr char crlf[] = "\r\n";
        std::array<asio::const_buffer, 3> part{asio::buffer(head_), asio::buffer(*frame_), asio::buffer(crlf, 2)};
        // A phone that stopped reading fills the socket's buffers; the write
        // then never ends unless it has a deadline.
        stream_.expires_after(state_->timeouts.write);
        asio::async_write(stream_, part, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            self->wait();
        });
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        if (counted_) state_->stream_watchers.leave();
        timer_.cancel();
        beast::error_code ignored;
        stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    asio::steady_timer timer_;
    std::shared_ptr<MonitorState> state_;
    std::shared_ptr<net::ConnectionRegistry> registry_;
    http::response<http::empty_body> header_;
    std::optional<http::response_serializer<http::empty_body>> serializer_;
    std::chrono::steady_clock::time_point next_tick_;
    std::shared_ptr<const std::string> frame_;  // kept alive while its part is written
    std::string head_;
    std::array<char, 256> discard_{};
    bool closed_ = false;
    bool counted_ = false;  // in the state's stream watchers
};

}  // namespace

std::string mjpeg_part_head(std::size_t image_length) {
    std::string head;
    head.reserve(96);
    head += "--";
    head += kMjpegBoundary;
    head += "\r\nContent-Type: image/jpeg\r\nContent-Length: ";
    head += std::to_string(image_length);
    head += "\r\n\r\n";
    return head;
}

void start_mjpeg_stream(beast::tcp_stream stream, unsigned http_version, std::shared_ptr<MonitorState> state,
                        std::shared_ptr<net::ConnectionRegistry> registry) {
    auto session = std::make_shared<MjpegStream>(std::move(stream), std::move(state), std::move(registry));
    session->start(http_version);
}

}  // namespace hl::monitor_server
