#pragma once
// The vendor web service over plain HTTP/1.1 (TLS is the job of the proxy in
// front of it):
//   POST /api/telemetry, POST /api/feedback  JSON bodies, checked, stored
//   GET /releases/<file>                      the release folder's files
// Every answer carries "Access-Control-Allow-Origin: *": the application's
// page calls from its own origin, and no request carries credentials.
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace vendor {

struct ServiceConfig {
    std::filesystem::path database;
    std::filesystem::path releases_dir;
    std::size_t body_limit = 64 * 1024;
    // Posts per client (an IPv6 client by its /64) and window; the window
    // starts at a client's first post.
    std::size_t rate_limit = 30;
    // Posts from all clients together per window: what a flood from many
    // addresses can add to the database.
    std::size_t overall_rate_limit = 600;
    std::chrono::milliseconds rate_window{60000};
    // Behind a proxy every peer is the proxy: then the client is the last
    // address of "X-Forwarded-For", which the proxy appends.
    bool trust_forwarded_for = false;
};

class VendorServer {
public:
    // Opens the database (throws std::runtime_error when it cannot).
    VendorServer(boost::asio::io_context& io, ServiceConfig config);
    ~VendorServer();

    // Binds and starts accepting; returns the bound port (for port 0).
    unsigned short listen(const std::string& address, unsigned short port);
    void stop();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace vendor
