/*
 * Serves the page, its bridge calls and local media over HTTP on a loopback address, asking for
 * the run's token throughout. run_serve parses the address, builds one immutable ServeSite shared
 * by the server's callbacks, starts listening and then blocks in the main loop until something
 * quits it. The token is checked once from the header before a request is handled, and again in
 * handle_serve_request, where the bridge is stricter than the other routes. Bridge calls cross to
 * the main loop; the rest is answered where the handler runs.
 */
#include "platform/serve_mode.h"

#include <glib-unix.h>
#include <glib.h>

#include <boost/asio/ip/address.hpp>
#include <iostream>

#include "base/http_text.h"
#include "base/token.h"
#include "platform/assets.h"
#include "platform/page_values.h"

namespace hl::platform {

namespace {

constexpr std::string_view kCookie = "houndlog_token";

// The largest bridge call read: a recording piece or a photo as a JSON array
// of numbers is a few MB; this leaves room without letting a caller that has
// the token make the process hold a body of any size.
constexpr std::size_t kBodyLimit = 64u << 20;

bool header_carries_token(const http::request_header<>& req, std::string_view token) {
    auto header_token = req.find("X-HoundLog-Token");
    return header_token != req.end() && base::same_secret(header_token->value(), token);
}

}  // namespace

// One of the three places is enough at this stage, since the route is not yet considered. A
// request let through on its cookie alone can still be refused by the bridge.
bool carries_serve_token(const http::request_header<>& req, std::string_view token) {
    return header_carries_token(req, token) || base::same_secret(base::query_param(req.target(), "token"), token) ||
           net::cookie_carries(req, kCookie, token);
}

base::Parsed<ServeAddress> parse_serve_address(const std::string& address_text) {
    using Result = base::Parsed<ServeAddress>;
    // Splitting at the last colon leaves those of an IPv6 address alone: "[::1]:8080" gives
    // "[::1]" and "8080", and the brackets are then stripped to "::1".
    auto colon = address_text.rfind(':');
    if (colon == std::string::npos) return Result::refused("expected ADDRESS:PORT, got `" + address_text + "`");
    std::string host = address_text.substr(0, colon);
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // make_address reads only numeric addresses and resolves no names, so this one name is
    // translated first and other names end as invalid addresses.
    if (host == "localhost") host = "127.0.0.1";
    std::string port_text = address_text.substr(colon + 1);
    char* end = nullptr;
    long p = std::strtol(port_text.c_str(), &end, 10);
    // A character left after the number, as in "80x", makes *end non-zero and refuses the port.
    // Port 0 passes; the number actually bound comes back from listen.
    if (port_text.empty() || *end || p < 0 || p > 65535) return Result::refused("invalid port `" + port_text + "`");
    boost::system::error_code ec;
    auto addr = boost::asio::ip::make_address(host, ec);
    if (ec) return Result::refused("invalid address `" + host + "`");
    if (!addr.is_loopback()) return Result::refused("serve mode listens on loopback only, refusing `" + host + "`");
    return Result::ok({host, static_cast<unsigned short>(p)});
}

void handle_serve_request(const ServeSite& site, HttpRequest&& req, net::HttpServer::Reply reply) {
    std::string_view target = req.target();
    std::string_view path = target.substr(0, target.find('?'));
    bool header_ok = header_carries_token(req, site.token);

    if (path == "/__bridge") {
        // Only the header counts here. A browser attaches the cookie to requests by itself, while
        // a custom header has to be set by the code making the call.
        if (!header_ok) return reply(make_response(req, http::status::forbidden, "Forbidden"));
        if (req.method() != http::verb::post)
            return reply(make_response(req, http::status::method_not_allowed, "Method Not Allowed"));
        // The call outlives this function, so both closures share ownership of the request: its
        // body is read at dispatch and the request is needed again for the reply. target and path
        // view the moved request and must not be used from here on.
        auto shared_req = std::make_shared<HttpRequest>(std::move(req));
        // Commands run where they would in the window: dispatch on the main loop.
        site.run_on_main([dispatcher = site.dispatcher, shared_req, reply] {
            dispatcher->dispatch(shared_req->body(), [shared_req, reply](bridge::Outcome outcome) {
                // The status is 200 whatever the outcome; the caller learns the result from the
                // envelope in the body.
                reply(make_response(*shared_req, http::status::ok, outcome.envelope(), "application/json"));
            });
        });
        return;
    }

    bool query_ok = base::same_secret(base::query_param(target, "token"), site.token);
    if (!(header_ok || query_ok || net::cookie_carries(req, kCookie, site.token)))
        return reply(make_response(req, http::status::forbidden, "Forbidden"));

    if (target.substr(0, kMediaPrefix.size()) == kMediaPrefix) return reply(serve_media(req, site.scope));
    if (path == "/__page-values") return reply(make_response(req, http::status::ok, site.page_values, "application/json"));

    if (req.method() != http::verb::get && req.method() != http::verb::head)
        return reply(make_response(req, http::status::method_not_allowed, "Method Not Allowed"));
    // The lookup uses the path without its query, so "/?token=abc" asks for "/".
    const Asset* asset = find_asset(path);
    if (!asset) return reply(make_response(req, http::status::not_found, "Not Found"));
    auto res = make_response(req, http::status::ok, std::string(asset->bytes), asset->mime);
    res.set("Content-Security-Policy", site.csp);
    // Set only when the token came in the URL, as on the first page load. Later requests for
    // scripts, images and media then carry the cookie and need no token in their addresses.
    if (query_ok)
        res.set(http::field::set_cookie, std::string(kCookie) + "=" + site.token + "; Path=/; HttpOnly; SameSite=Strict");
    reply(std::move(res));
}

int run_serve(const AppShell& shell, const std::string& address_text, const std::string& token,
              const std::string& vendor_origin) {
    auto parsed = parse_serve_address(address_text);
    // An unusable address exits with 2 and a failure to listen with 1; otherwise the status is the
    // code given to quit_main_loop.
    if (!parsed) {
        std::cerr << "houndlog --serve: " << parsed.reason() << "\n";
        return 2;
    }
    const std::string address = parsed.value().address;
    unsigned short port = parsed.value().port;
    // Shared with the handler: io threads may still answer a request after
    // this function has returned, until the runtime stops.
    // A test may stand in for the vendor's web service on loopback; the
    // page then reaches it, and only it, besides the built-in origins.
    const PageValues values = serve_page_values(vendor_origin.c_str());
    // The members are filled by position, so this list must keep the order in which ServeSite
    // declares them. The policy is asked for with an empty media origin because media share the
    // page's origin here.
    auto site = std::make_shared<const ServeSite>(ServeSite{
        token.empty() ? base::random_token() : token,
        csp_with_connect_origin(shell.content_security_policy(""), values.vendor_api),
        MediaScope{shell.context.data_dir, shell.context.temp_dir}, shell.dispatcher,
        [](std::function<void()> task) { run_on_main(std::move(task)); }, page_values_json(values)});
    net::SessionOptions options;
    options.body_limit = kBodyLimit;
    // An empty result lets the request continue; a response refuses it. The body limit above
    // therefore matters only for callers that hold the token.
    options.check_header = [site](const http::request_header<>& req) -> std::optional<HttpResponse> {
        if (carries_serve_token(req, site->token)) return std::nullopt;
        return make_response(req, http::status::forbidden, "Forbidden");
    };
    net::HttpServer server(
        shell.runtime->io(),
        [site](HttpRequest&& req, net::HttpServer::Reply reply) { handle_serve_request(*site, std::move(req), std::move(reply)); },
        std::move(options));

    try {
        port = server.listen(address, port);
    } catch (const std::exception& e) {
        std::cerr << "houndlog --serve: cannot listen on " << address_text << ": " << e.what() << "\n";
        return 1;
    }
    // Printed after listen so that the port is the one in use, and ended with endl so that a
    // program reading through a pipe gets the line at once.
    std::cout << "serving http://" << address << ":" << port << "/?token=" << site->token << std::endl;

    auto quit = [](gpointer) -> gboolean {
        quit_main_loop(0);
        return G_SOURCE_REMOVE;
    };
    // GLib runs these callbacks from the main loop, not inside the signal handler, so
    // quit_main_loop can be called directly.
    g_unix_signal_add(SIGINT, quit, nullptr);
    g_unix_signal_add(SIGTERM, quit, nullptr);
    int code = run_main_loop();
    server.stop();
    return code;
}

}  // namespace hl::platform
