#include "platform/serve_mode.h"

#include <glib-unix.h>
#include <glib.h>

#include <boost/asio/ip/address.hpp>
#include <atomic>
#include <cstdlib>
#include <iostream>

#include "app/security.h"
#include "platform/assets.h"
#include "platform/http_server.h"
#include "platform/media_route.h"
#include "platform/page_values.h"
#include "platform/token.h"

namespace hl::platform {

namespace {

constexpr std::string_view kCookie = "houndlog_token";

std::atomic<bool> g_serving{false};

std::string cookie_value(const HttpRequest& req, std::string_view name) {
    auto it = req.find(http::field::cookie);
    if (it == req.end()) return {};
    std::string_view all = it->value();
    while (!all.empty()) {
        auto semi = all.find(';');
        std::string_view part = all.substr(0, semi);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        auto eq = part.find('=');
        if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
        if (semi == std::string_view::npos) break;
        all.remove_prefix(semi + 1);
    }
    return {};
}

}  // namespace

bool serving() {
    return g_serving.load();
}

std::string parse_serve_address(const std::string& address_text, std::string& address, unsigned short& port) {
    auto colon = address_text.rfind(':');
    if (colon == std::string::npos) return "expected ADDRESS:PORT, got `" + address_text + "`";
    std::string host = address_text.substr(0, colon);
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host == "localhost") host = "127.0.0.1";
    std::string port_text = address_text.substr(colon + 1);
    char* end = nullptr;
    long p = std::strtol(port_text.c_str(), &end, 10);
    if (port_text.empty() || *end || p < 0 || p > 65535) return "invalid port `" + port_text + "`";
    boost::system::error_code ec;
    auto addr = boost::asio::ip::make_address(host, ec);
    if (ec) return "invalid address `" + host + "`";
    if (!addr.is_loopback()) return "serve mode listens on loopback only, refusing `" + host + "`";
    address = host;
    port = static_cast<unsigned short>(p);
    return {};
}

int run_serve(app::Host& host, const std::string& address_text) {
    std::string address;
    unsigned short port = 0;
    if (auto err = parse_serve_address(address_text, address, port); !err.empty()) {
        std::cerr << "houndlog --serve: " << err << "\n";
        return 2;
    }
    g_serving = true;
    const char* env_token = std::getenv("HOUNDLOG_SERVE_TOKEN");
    const std::string token = env_token && *env_token ? env_token : random_token();
    // A test may stand in for the vendor's web service on loopback; the
    // page then reaches it, and only it, besides the built-in origins.
    const PageValues values = serve_page_values(std::getenv("HOUNDLOG_VENDOR_ORIGIN"));
    const std::string page_values = page_values_json(values);
    const std::string csp = csp_with_connect_origin(app::content_security_policy(""), values.vendor_api);
    const MediaScope scope{host.context.data_dir, host.context.temp_dir};
    auto* dispatcher = host.dispatcher.get();

    HttpServer server(host.runtime->io(), [&, dispatcher](HttpRequest&& req, HttpServer::Reply reply) {
        std::string_view target = req.target();
        std::string_view path = target.substr(0, target.find('?'));
        auto header_token = req.find("X-HoundLog-Token");
        bool header_ok = header_token != req.end() && same_secret(header_token->value(), token);

        if (path == "/__bridge") {
            if (!header_ok) return reply(make_response(req, http::status::forbidden, "Forbidden"));
            if (req.method() != http::verb::post)
                return reply(make_response(req, http::status::method_not_allowed, "Method Not Allowed"));
            auto shared_req = std::make_shared<HttpRequest>(std::move(req));
            // Commands run where they would in the window: dispatch on the main loop.
            run_on_main([dispatcher, shared_req, reply] {
                dispatcher->dispatch(shared_req->body(), [shared_req, reply](bridge::Outcome outcome) {
                    reply(make_response(*shared_req, http::status::ok, outcome.envelope(), "application/json"));
                });
            });
            return;
        }

        std::string query_token = query_param(target, "token");
        bool query_ok = same_secret(query_token, token);
        bool cookie_ok = same_secret(cookie_value(req, kCookie), token);
        if (!(header_ok || query_ok || cookie_ok)) return reply(make_response(req, http::status::forbidden, "Forbidden"));

        if (target.substr(0, kMediaPrefix.size()) == kMediaPrefix) return reply(serve_media(req, scope));
        if (path == "/__page-values") return reply(make_response(req, http::status::ok, page_values, "application/json"));

        if (req.method() != http::verb::get && req.method() != http::verb::head)
            return reply(make_response(req, http::status::method_not_allowed, "Method Not Allowed"));
        const Asset* asset = find_asset(path);
        if (!asset) return reply(make_response(req, http::status::not_found, "Not Found"));
        auto res = make_response(req, http::status::ok, std::string(asset->bytes), asset->mime);
        res.set("Content-Security-Policy", csp);
        if (query_ok)
            res.set(http::field::set_cookie,
                    std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
        reply(std::move(res));
    });

    try {
        port = server.listen(address, port);
    } catch (const std::exception& e) {
        std::cerr << "houndlog --serve: cannot listen on " << address_text << ": " << e.what() << "\n";
        return 1;
    }
    std::cout << "serving http://" << address << ":" << port << "/?token=" << token << std::endl;

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto quit = [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGINT, quit, loop);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    server.stop();
    return 0;
}

}  // namespace hl::platform
