#pragma once
// The MJPEG stream at /stream: the newest camera image as one multipart part
// per 200 ms tick, for as long as the client stays.
#include <boost/beast/core/tcp_stream.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "net/connections.h"
#include "monitor_server/state.h"

namespace hl::monitor_server {

inline constexpr std::string_view kMjpegBoundary = "houndlogframe";

// Everything of one part that comes before the image bytes; the part ends
// with the bytes and CR LF.
std::string mjpeg_part_head(std::size_t image_length);

// Takes over a connection whose GET /stream was accepted, answers the headers
// and sends parts until the client goes away or the server stops.
void start_mjpeg_stream(boost::beast::tcp_stream stream, unsigned http_version, std::shared_ptr<MonitorState> state,
                        std::shared_ptr<net::ConnectionRegistry> registry);

}  // namespace hl::monitor_server
