#pragma once
// Headless serve mode: no window; the embedded UI, the bridge (as HTTP POST
// /__bridge) and local media on one loopback origin, every request carrying
// the run token. The harness for browser end-to-end tests and command-line
// checks of the bridge.
#include <functional>
#include <string>

#include "base/parsed.h"
#include "net/http_server.h"
#include "platform/media_route.h"
#include "platform/shell.h"

namespace hl::platform {

struct ServeAddress {
    std::string address;
    unsigned short port = 0;
};

// Parses "127.0.0.1:PORT" (or "localhost:PORT", "[::1]:PORT"). Refuses any
// address that is not loopback.
base::Parsed<ServeAddress> parse_serve_address(const std::string& address_text);

// What one serve-mode origin answers with.
struct ServeSite {
    std::string token;  // every request must carry it (header, query or cookie)
    std::string csp;
    MediaScope scope;
    bridge::Dispatcher* dispatcher = nullptr;
    // Bridge calls are dispatched here (the main loop in the application).
    std::function<void(std::function<void()>)> run_on_main;
    // The page values' JSON, answered at GET /__page-values.
    std::string page_values = "{}";
};

// The request carries the run's token: in the X-HoundLog-Token header, the
// `token` query parameter or the cookie serve mode sets. Checked from the
// header alone, before any body is read.
bool carries_serve_token(const http::request_header<>& req, std::string_view token);

// Answers one request: the bridge at POST /__bridge, local media under
// /__media/, the embedded UI files otherwise.
void handle_serve_request(const ServeSite& site, HttpRequest&& req, net::HttpServer::Reply reply);

// Serves until the process is stopped or the page asks to quit. Prints the
// serving line on stdout once the port accepts connections. Returns the exit
// status.
// `token` is the run's token (a random one when empty); `vendor_origin` a
// loopback stand-in for the vendor's web service, which the page then
// reaches besides the built-in origins (ignored unless it is one).
int run_serve(const AppShell& shell, const std::string& address_text, const std::string& token,
              const std::string& vendor_origin);

}  // namespace hl::platform
