#pragma once
// Shared by the monitor server tests: the monitor commands behind a real
// dispatcher and runtime on a private data directory, and small Beast clients
// that talk to the server over real loopback sockets.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatcher.h"
#include "monitor_server/commands.h"
#include "platform/assets.h"
#include "platform/runtime.h"
#include "platform/services.h"
#include "test_support.h"

namespace hl::monitor_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

// A port nothing listens on right now.
// A port nothing holds now, picked below the kernel's ephemeral range (32768
// and up): outgoing connections, ours and those of the tests running beside
// us, take their local ports from that range, and one of them could take a
// port handed out from it before the server under test binds it.
inline std::uint16_t free_port() {
    static std::mt19937 pick{std::random_device{}()};
    std::uniform_int_distribution<int> below_ephemeral(20000, 32000);
    asio::io_context io;
    for (;;) {
        const auto port = static_cast<std::uint16_t>(below_ephemeral(pick));
        boost::system::error_code failed;
        tcp::acceptor a(io);
        a.open(tcp::v4(), failed);
        if (!failed) a.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), failed);
        if (!failed) return port;
    }
}

// The monitor commands as the app binds them, called through the dispatcher.
class MonitorBridge {
public:
    MonitorBridge() : MonitorBridge(std::make_shared<test::TempDir>()) {}
    explicit MonitorBridge(std::shared_ptr<test::TempDir> dir) : dir_(std::move(dir)) {
        platform::ServiceContext ctx{dir_->path(), dir_->path(), {}};
        const platform::Asset* logo = platform::find_asset("/houndlog-logo.png");
        monitor_server::bind_commands(commands_, ctx.data_dir, runtime_.io(), logo ? logo->bytes : std::string_view());
        dispatcher_ = std::make_unique<bridge::Dispatcher>(
            commands_, plugins_, acl_,
            bridge::Executors{[this](bridge::Task t) { runtime_.run_task(std::move(t)); }, [](bridge::Task t) {
                                  auto* heap = new bridge::Task(std::move(t));
                                  g_idle_add(
                                      [](gpointer p) {
                                          auto* f = static_cast<bridge::Task*>(p);
                                          (*f)();
                                          delete f;
                                          return G_SOURCE_REMOVE;
                                      },
                                      heap);
                              }});
    }

    bridge::Outcome outcome(const std::string& cmd, const json& args = json::object()) {
        return test::call(*dispatcher_, json{{"cmd", cmd}, {"args", args}}.dump());
    }

    // The command's JSON result; a failure fails the test.
    json call(const std::string& cmd, const json& args = json::object()) {
        auto o = outcome(cmd, args);
        if (!o.ok) throw std::runtime_error(cmd + " failed: " + o.body);
        return json::parse(o.body);
    }

    // Starts the server on a free port; answers the URL.
    std::string start(const std::string& pet_name, std::uint16_t port) {
        return call("start_monitor_server", {{"petName", pet_name}, {"port", port}}).get<std::string>();
    }

    static std::string key_of(const std::string& url) {
        std::smatch m;
        std::regex re("\\?key=([0-9a-f]{32})$");
        if (!std::regex_search(url, m, re)) throw std::runtime_error("no key in " + url);
        return m[1];
    }

    const std::filesystem::path& data_dir() const { return dir_->path(); }
    std::shared_ptr<test::TempDir> dir() const { return dir_; }

private:
    std::shared_ptr<test::TempDir> dir_;
    platform::Runtime runtime_{2, 4};
    bridge::CommandTable commands_;
    bridge::PluginRegistry plugins_;
    bridge::Acl acl_;
    std::unique_ptr<bridge::Dispatcher> dispatcher_;
};

inline tcp::socket connect_to(asio::io_context& io, std::uint16_t port, int receive_buffer = 0) {
    tcp::socket socket(io);
    socket.open(tcp::v4());
    // A small receive window makes a client that does not read back up the
    // server's writes quickly; it must be set before connecting.
    if (receive_buffer > 0) socket.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    return socket;
}

using Response = http::response<http::string_body>;

// One request on a fresh connection.
inline Response request(std::uint16_t port, http::verb method, const std::string& target,
                        std::vector<std::pair<http::field, std::string>> headers = {}) {
    asio::io_context io;
    beast::tcp_stream stream(connect_to(io, port));
    stream.expires_after(std::chrono::seconds(10));
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (auto& [field, value] : headers) req.set(field, value);
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    Response res;
    http::read(stream, buffer, res);
    return res;
}

inline Response get(std::uint16_t port, const std::string& target,
                    std::vector<std::pair<http::field, std::string>> headers = {}) {
    return request(port, http::verb::get, target, std::move(headers));
}

// A websocket client. Reads run with a deadline so a missing message fails
// the test instead of hanging it.
class WsClient {
public:
    WsClient(std::uint16_t port, const std::string& target, int receive_buffer = 0,
             std::optional<std::string> origin = std::nullopt,
             std::vector<std::pair<http::field, std::string>> headers = {})
        : ws_(connect_to(io_, port, receive_buffer)) {
        ws_.read_message_max(64u << 20);
        if (origin) headers.emplace_back(http::field::origin, *origin);
        ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
            for (const auto& [field, value] : headers) req.set(field, value);
        }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), target);
    }

    struct Message {
        bool text;
        std::string data;
    };

    // The next message, or nullopt when none arrives within `timeout`.
    std::optional<Message> read(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        buffer_.clear();
        bool done = false;
        beast::error_code error;
        ws_.async_read(buffer_, [&](beast::error_code ec, std::size_t) {
            error = ec;
            done = true;
        });
        io_.restart();
        io_.run_for(timeout);
        if (!done) {
            // Abandon the read: this client is not used for reading again.
            beast::get_lowest_layer(ws_).cancel();
            io_.restart();
            io_.run();
            broken_ = true;
            return std::nullopt;
        }
        if (error) throw beast::system_error(error);
        return Message{ws_.got_text(), beast::buffers_to_string(buffer_.data())};
    }

    bool broken() const { return broken_; }

private:
    asio::io_context io_;
    websocket::stream<tcp::socket> ws_;
    beast::flat_buffer buffer_;
    bool broken_ = false;
};

// Runs `check` until it holds or the deadline passes.
template <typename F>
bool eventually(F check, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return check();
}

}  // namespace hl::monitor_test
