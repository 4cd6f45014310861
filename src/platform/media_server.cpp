/*
 * Starts the loopback server for media elements and writes the script that tells the page how to
 * reach it. A new token is made at each start; the header check demands it, and requests that pass
 * go to serve_media. The origin is known only after listen has returned the port, so the boot
 * script must be built from the returned MediaServer.
 */
#include "platform/media_server.h"

#include "base/http_text.h"
#include "base/token.h"
#include "platform/media_route.h"

namespace hl::platform {

MediaServer start_media_server(const AppShell& shell, const std::string& page_origin) {
    MediaServer media;
    media.token = base::random_token();
    MediaScope scope{shell.context.data_dir, shell.context.temp_dir};
    // Media elements only read: no request has a body, and one that announces
    // one, or lacks the token, is answered from its header alone.
    net::SessionOptions options;
    options.body_limit = 0;
    // A returned response refuses the request and nullopt lets it through. The prefix test here is
    // what serve_media relies on when it cuts the path out of the target.
    options.check_header = [token = media.token](const http::request_header<>& req) -> std::optional<HttpResponse> {
        std::string_view target = req.target();
        if (target.substr(0, kMediaPrefix.size()) != kMediaPrefix || !base::same_secret(base::query_param(target, "token"), token))
            return make_response(req, http::status::forbidden, "Forbidden");
        if (req.method() != http::verb::get && req.method() != http::verb::head)
            return make_response(req, http::status::method_not_allowed, "Method Not Allowed");
        return std::nullopt;
    };
    media.server = std::make_shared<net::HttpServer>(
        shell.runtime->io(),
        [scope, page_origin](HttpRequest&& req, net::HttpServer::Reply reply) {
            auto res = serve_media(req, scope);
            // Set on whatever serve_media returns, its error answers included.
            res.set(http::field::access_control_allow_origin, page_origin);
            reply(std::move(res));
        },
        std::move(options));
    try {
        unsigned short port = media.server->listen("127.0.0.1", 0);
        media.origin = "http://127.0.0.1:" + std::to_string(port);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot start the media server on 127.0.0.1: ") + e.what());
    }
    return media;
}

std::string media_boot_script(const MediaServer& media) {
    // Both values go between the quotes unescaped, so neither may contain a quote or a backslash.
    return "window.__HOUNDLOG__ = Object.freeze({mediaOrigin: \"" + media.origin + "\", mediaToken: \"" + media.token +
           "\"});";
}

}  // namespace hl::platform
