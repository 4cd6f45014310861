/*
 * Accepts connections on an io_context and answers HTTP requests one after another on each.
 * `accept` starts a Session per socket; the session reads a request, passes it to `route`, writes
 * the Reply and reads again while the connection is kept alive. Posts go through the rate limiter,
 * then the body checks, then the store; release requests end in a file streamed from disk. The
 * accept loop and the sessions share one State, which their pending handlers keep alive even after
 * the VendorServer is gone.
 */
#include "server.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <optional>

#include "body_checks.h"
#include "rate_limiter.h"
#include "release_files.h"
#include "store.h"

namespace vendor {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using Request = http::request<http::string_body>;
using TextResponse = http::response<http::string_body>;
using FileResponse = http::response<http::file_body>;

// Shared by the accept loop and every session. The limiter and `stopped` have no lock and the
// handlers use no strand, so the io_context must be run by a single thread.
struct VendorServer::State {
    State(asio::io_context& io_, ServiceConfig c)
        : io(io_), config(std::move(c)), store(config.database), limiter(config.rate_limit, config.overall_rate_limit, config.rate_window), acceptor(io_) {}

    asio::io_context& io;
    // Must stay declared before `store` and `limiter`: members are initialized in declaration
    // order, and both are built from values in `config`.
    ServiceConfig config;
    Store store;
    RateLimiter limiter;
    tcp::acceptor acceptor;
    bool stopped = false;
};

namespace {

constexpr std::string_view kReleasesPrefix = "/releases/";

// One answer: text, or a file streamed from disk.
struct Reply {
    TextResponse text;
    // When set, this is the answer and `text` is ignored.
    std::optional<FileResponse> file;
};

TextResponse text_response(const Request& req, http::status status, std::string body,
                           std::string_view type = "application/json") {
    TextResponse res{status, req.version()};
    res.set(http::field::server, "HoundLog vendor");
    res.set(http::field::access_control_allow_origin, "*");
    res.set(http::field::cache_control, "no-store");
    // An answer without a body, such as the preflight's 204, gets no Content-Type.
    if (!body.empty()) res.set(http::field::content_type, type);
    res.body() = std::move(body);
    return res;
}

Reply error(const Request& req, http::status status, const std::string& why) {
    return {text_response(req, status, nlohmann::json{{"error", why}}.dump()), std::nullopt};
}

// "application/json" with or without parameters such as "; charset=utf-8".
bool is_json_type(std::string_view value) {
    auto semi = value.find(';');
    // With no semicolon `semi` is npos, and substr then yields the whole value.
    std::string_view type = value.substr(0, semi);
    while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
    while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
    constexpr std::string_view want = "application/json";
    if (type.size() != want.size()) return false;
    // Media types are case-insensitive, so "Application/JSON" passes. The size test above keeps
    // the index inside `type`.
    for (std::size_t i = 0; i < want.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(type[i])) != want[i]) return false;
    return true;
}

// Picks the address the limiter counts. The header is read only when the configuration says a
// proxy sets it, because a direct client could write anything there and get a new allowance with
// each value.
std::string client_of(const Request& req, const tcp::endpoint& peer, bool trust_forwarded_for) {
    if (trust_forwarded_for) {
        auto it = req.find("X-Forwarded-For");
        if (it != req.end()) {
            std::string_view all = it->value();
            auto comma = all.rfind(',');
            std::string_view last = comma == std::string_view::npos ? all : all.substr(comma + 1);
            while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
            while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
            if (!last.empty()) return std::string(last);
        }
    }
    return peer.address().to_string();
}

// Limits, checks and stores one report. The limiter comes first, so posts later refused for their
// type or content use up the allowance too, and a flood of bad bodies is not parsed without bound.
Reply post_api(VendorServer::State& s, const Request& req, const std::string& client, bool telemetry) {
    auto now = RateLimiter::Clock::now();
    if (!s.limiter.admit(client, now)) {
        // Uses the same `now` as `admit`, so the wait belongs to the very state that caused the
        // refusal.
        auto wait = s.limiter.retry_after(client, now);
        Reply r = error(req, http::status::too_many_requests, "too many requests, try again later");
        // Retry-After takes whole seconds, so the wait is rounded up: 1001 ms gives 2000 / 1000 =
        // 2, where plain division would give 1 and invite a retry that is still too early.
        r.text.set(http::field::retry_after, std::to_string((wait.count() + 999) / 1000));
        return r;
    }
    auto type = req.find(http::field::content_type);
    if (type == req.end() || !is_json_type(type->value()))
        return error(req, http::status::unsupported_media_type, "expected Content-Type application/json");
    try {
        std::int64_t id = 0;
        if (telemetry) {
            auto checked = check_telemetry(req.body());
            if (!checked.value) return error(req, http::status::bad_request, checked.refusal);
            id = s.store.add_telemetry(*checked.value);
        } else {
            auto checked = check_feedback(req.body());
            if (!checked.value) return error(req, http::status::bad_request, checked.refusal);
            id = s.store.add_feedback(*checked.value);
        }
        return {text_response(req, http::status::created, nlohmann::json{{"id", id}}.dump()), std::nullopt};
    } catch (const std::exception& e) {
        // The details go to the log only; the client gets a fixed text, so database messages and
        // paths do not leave the server.
        std::cerr << "vendor: " << e.what() << std::endl;
        return error(req, http::status::internal_server_error, "could not store the report");
    }
}

// Expects a `path` that starts with the releases prefix, as `route` has checked; substr would
// throw on a shorter one. A refused name and a file that cannot be opened get the same 404, so the
// answer does not tell them apart.
Reply get_release(VendorServer::State& s, const Request& req, std::string_view path) {
    auto name = release_file_name(path.substr(kReleasesPrefix.size()));
    if (!name) return error(req, http::status::not_found, "no such release file");
    int fd = open_release_file(s.config.releases_dir, *name);
    if (fd < 0) return error(req, http::status::not_found, "no such release file");
    http::file_body::value_type body;
    beast::error_code ec;
    beast::file file;
    // From here every return closes the descriptor through `file` or `body`, so no explicit close
    // is needed.
    file.native_handle(fd);  // the file owns the descriptor from here
    // Also determines the file's size, which prepare_payload needs for Content-Length.
    body.reset(std::move(file), ec);
    if (ec) return error(req, http::status::internal_server_error, "cannot read the release file");
    FileResponse res{http::status::ok, req.version()};
    res.set(http::field::server, "HoundLog vendor");
    res.set(http::field::access_control_allow_origin, "*");
    res.set(http::field::content_type, release_content_type(*name));
    // The manifest changes with every release; packages never change.
    res.set(http::field::cache_control, *name == "latest.json" ? "no-cache" : "public, max-age=86400");
    res.body() = std::move(body);
    res.prepare_payload();
    return {TextResponse{}, std::move(res)};
}

Reply route(VendorServer::State& s, const Request& req, const std::string& client) {
    std::string_view target = req.target();
    // The query is cut off before matching, so "/api/feedback?x=1" still reaches the feedback
    // handler. Without a "?" the whole target is the path.
    std::string_view path = target.substr(0, target.find('?'));
    bool telemetry = path == "/api/telemetry";
    if (telemetry || path == "/api/feedback") {
        if (req.method() == http::verb::post) return post_api(s, req, client, telemetry);
        if (req.method() == http::verb::options) {
            // The page's cross-origin preflight for a JSON post.
            Reply r{text_response(req, http::status::no_content, ""), std::nullopt};
            r.text.set(http::field::access_control_allow_methods, "POST, OPTIONS");
            r.text.set(http::field::access_control_allow_headers, "Content-Type");
            r.text.set(http::field::access_control_max_age, "86400");
            return r;
        }
        Reply r = error(req, http::status::method_not_allowed, "use POST");
        r.text.set(http::field::allow, "POST, OPTIONS");
        return r;
    }
    // The trailing slash is part of the prefix: "/releases" alone falls through to the 404 below.
    if (path.substr(0, kReleasesPrefix.size()) == kReleasesPrefix) {
        if (req.method() == http::verb::get) return get_release(s, req, path);
        Reply r = error(req, http::status::method_not_allowed, "use GET");
        r.text.set(http::field::allow, "GET");
        return r;
    }
    return error(req, http::status::not_found, "not found");
}

// One connection, handled strictly one request at a time. Each pending operation holds a
// shared_ptr to the session, so it lives as long as something is outstanding and is destroyed once
// a handler returns without starting another read or write. It must therefore be created by
// make_shared, and `start` cannot be called from the constructor, where shared_from_this does not
// work yet.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::shared_ptr<VendorServer::State> state)
        : stream_(std::move(socket)), state_(std::move(state)) {
        beast::error_code ignored;
        peer_ = stream_.socket().remote_endpoint(ignored);
        stream_.socket().set_option(tcp::no_delay(true), ignored);
    }

    void start() { read(); }

private:
    void read() {
        // A parser handles a single message, so each request gets a new one. `buffer_` is kept
        // instead, as it may already hold the first bytes of the next request.
        parser_.emplace();
        parser_->body_limit(state_->config.body_limit);
        // Covers the whole read, including the idle time before a kept-alive client sends its next
        // request.
        stream_.expires_after(std::chrono::seconds(30));
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            // The rest of the body is never read, so the connection ends here.
            Request& req = parser_->get();
            Reply r = error(req, http::status::payload_too_large,
                            "body larger than " + std::to_string(state_->config.body_limit) + " bytes");
            // Unread body bytes would otherwise be parsed as the next request; `send` closes the
            // connection when this is false.
            r.text.keep_alive(false);
            return write(std::move(r));
        }
        // Also the normal end: a client that closes between requests arrives here as
        // end_of_stream, a silent one as a timeout.
        if (ec) return close();
        Request req = parser_->release();
        Reply reply = route(*state_, req, client_of(req, peer_, state_->config.trust_forwarded_for));
        // Must be set before `write`, since the completion handler in `send` reads it back from
        // the response to choose between another read and closing.
        if (reply.file) reply.file->keep_alive(req.keep_alive());
        else reply.text.keep_alive(req.keep_alive());
        write(std::move(reply));
    }

    template <typename Response>
    void send(std::shared_ptr<Response> res) {
        res->prepare_payload();
        // The deadline spans the whole answer rather than each chunk, so a release download has to
        // finish within five minutes.
        stream_.expires_after(std::chrono::seconds(300));
        // async_write only refers to the message, so the handler captures `res` to keep it, and an
        // open file in it, alive until the write is done.
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            if (ec || !res->keep_alive()) return self->close();
            self->read();
        });
    }

    void write(Reply reply) {
        if (reply.file) return send(std::make_shared<FileResponse>(std::move(*reply.file)));
        send(std::make_shared<TextResponse>(std::move(reply.text)));
    }

    void close() {
        beast::error_code ignored;
        // Ends the sending side first so the peer sees an orderly end of stream. Errors do not
        // matter, as the peer may already be gone.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<VendorServer::State> state_;
    tcp::endpoint peer_;
};

// Errors that concern just the connection being accepted. The listening socket still works, so
// `accept` may go on at once.
bool only_that_connection_failed(const beast::error_code& ec) {
    return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
           ec == asio::error::connection_refused;
}

void accept(std::shared_ptr<VendorServer::State> s) {
    s->acceptor.async_accept([s](beast::error_code ec, tcp::socket socket) {
        // Checked first because a socket may have been accepted just before `stop` ran; it is then
        // dropped instead of becoming a session.
        if (s->stopped || ec == asio::error::operation_aborted) return;
        if (!ec) std::make_shared<Session>(std::move(socket), s)->start();
        if (!ec || only_that_connection_failed(ec)) return accept(s);
        // Out of descriptors and the like fail again at once: trying at once
        // would spin a core until a connection ends. Wait a moment instead.
        std::cerr << ("vendor: accepting a connection failed: " + ec.message() + "\n") << std::flush;
        // The handler captures the timer because destroying it would cancel the wait.
        auto timer = std::make_shared<asio::steady_timer>(s->io, std::chrono::seconds(1));
        timer->async_wait([s, timer](beast::error_code) {
            // No accept is pending during the pause, so closing the acceptor cancels nothing here;
            // this flag is what ends the loop.
            if (!s->stopped) accept(s);
        });
    });
}

}  // namespace

VendorServer::VendorServer(asio::io_context& io, ServiceConfig config)
    : state_(std::make_shared<State>(io, std::move(config))) {}

VendorServer::~VendorServer() { stop(); }

// Runs its setup synchronously, so a bad address or a port in use throws to the caller instead of
// surfacing later in a handler.
unsigned short VendorServer::listen(const std::string& address, unsigned short port) {
    tcp::endpoint endpoint(asio::ip::make_address(address), port);
    auto& a = state_->acceptor;
    a.open(endpoint.protocol());
    a.set_option(asio::socket_base::reuse_address(true));
    a.bind(endpoint);
    a.listen(asio::socket_base::max_listen_connections);
    // Asked of the socket because port 0 lets the system choose one.
    unsigned short bound = a.local_endpoint().port();
    // Clients can connect already; they wait in the listen backlog until the io_context runs this.
    asio::post(state_->io, [s = state_] { accept(s); });
    return bound;
}

// Only queues the shutdown, so it may be called from another thread and more than once. It takes
// effect when the io_context next runs handlers. Sessions already open are not cut off: they
// finish or time out by themselves.
void VendorServer::stop() {
    if (!state_) return;
    asio::post(state_->io, [s = state_] {
        s->stopped = true;
        beast::error_code ignored;
        s->acceptor.close(ignored);
    });
}

}  // namespace vendor
