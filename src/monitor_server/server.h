#pragma once
// The monitor server's listener and its HTTP connections, on the runtime's
// io_context. Each connection lives on a strand of its own.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "monitor_server/state.h"
#include "net/connections.h"
#include "net/session.h"

namespace hl::monitor_server {

// A phone opens a handful of connections (the page, the stream, the socket,
// the status polls); a few phones at once fit with room to spare, and even
// all of them together stay far below a desktop's descriptor limit.
inline constexpr net::AdmissionLimits kAdmissionLimits{128, 16};

class Server : public std::enable_shared_from_this<Server> {
public:
    // Binds 0.0.0.0:port and starts accepting. A bind failure is written to
    // standard error as "Monitor server error: Failed to bind to …" and
    // thrown as std::runtime_error with the same text after the prefix.
    static std::shared_ptr<Server> launch(boost::asio::io_context& io, std::shared_ptr<MonitorState> state, std::uint16_t port);

    // Closes the listener and every open connection. The port is free again
    // once this returns.
    void stop();

    std::uint16_t port() const { return port_; }
    const std::shared_ptr<net::ConnectionRegistry>& connections() const { return connections_; }

    Server(boost::asio::io_context& io, std::shared_ptr<MonitorState> state);

private:
    void accept();

    boost::asio::io_context& io_;
    std::shared_ptr<MonitorState> state_;
    std::shared_ptr<net::ConnectionRegistry> connections_ = std::make_shared<net::ConnectionRegistry>();
    std::shared_ptr<const net::Handler> handler_;
    net::SessionOptions options_;
    std::mutex acceptor_mutex_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
};

// Writes "Monitor server error: " + text and a line end to standard error.
void report_error(const std::string& text);

}  // namespace hl::monitor_server
