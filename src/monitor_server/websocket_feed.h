#pragma once
// The websocket at /ws: statistics texts and audio chunks, server to client
// only, one connection per phone.
#include <boost/beast/core/tcp_stream.hpp>

#include <memory>

#include "net/connections.h"
#include "monitor_server/routes.h"
#include "monitor_server/state.h"

namespace hl::monitor_server {

// Takes over a connection whose GET /ws passed the route and pairing checks,
// completes the upgrade (the websocket layer refuses a malformed one with a
// client error) and forwards both feeds until a send fails or the server stops.
void start_websocket_feed(boost::beast::tcp_stream stream, HttpRequest request, std::shared_ptr<MonitorState> state,
                          std::shared_ptr<net::ConnectionRegistry> registry);

}  // namespace hl::monitor_server
