#include "platform/media_server.h"

#include "base/http_text.h"
#include "base/token.h"
#include "platform/media_route.h"

namespace hl::platform {

MediaServer start_media_server(const AppShell& shell, const std::string& page_origin) {
    MediaServer media;
    media.token = base::random_token();
    MediaScope scope{shell.context.data_dir, shell.context.temp_dir};
    media.server = std::make_shared<net::HttpServer>(
        shell.runtime->io(), [scope, page_origin, token = media.token](HttpRequest&& req, net::HttpServer::Reply reply) {
            std::string_view target = req.target();
            if (target.substr(0, kMediaPrefix.size()) != kMediaPrefix || !base::same_secret(base::query_param(target, "token"), token))
                return reply(make_response(req, http::status::forbidden, "Forbidden"));
            auto res = serve_media(req, scope);
            res.set(http::field::access_control_allow_origin, page_origin);
            reply(std::move(res));
        });
    try {
        unsigned short port = media.server->listen("127.0.0.1", 0);
        media.origin = "http://127.0.0.1:" + std::to_string(port);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot start the media server on 127.0.0.1: ") + e.what());
    }
    return media;
}

std::string media_boot_script(const MediaServer& media) {
    return "window.__HOUNDLOG__ = Object.freeze({mediaOrigin: \"" + media.origin + "\", mediaToken: \"" + media.token +
           "\"});";
}

}  // namespace hl::platform
