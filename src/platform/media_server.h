#pragma once
// The loopback media server of the window: local clips, reels and photos for
// <video> and <img>, each URL carrying the per-run token.
#include <memory>
#include <string>

#include "net/http_server.h"
#include "platform/shell.h"

namespace hl::platform {

// Its owner must drop it before the runtime whose io_context it uses stops.
struct MediaServer {
    std::shared_ptr<net::HttpServer> server;
    std::string origin;  // "http://127.0.0.1:PORT"
    std::string token;
};

// Binds 127.0.0.1 on a free port; answers carry Access-Control-Allow-Origin
// `page_origin`, so the page may draw media onto canvases (the report image)
// without tainting them. Throws std::runtime_error
// ("cannot start the media server on 127.0.0.1: …") when it cannot bind.
MediaServer start_media_server(const AppShell& shell, const std::string& page_origin);

// window.__HOUNDLOG__ with the server's origin and token, for the page's
// first script.
std::string media_boot_script(const MediaServer& media);

}  // namespace hl::platform
