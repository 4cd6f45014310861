// The monitor server's request handling: any bytes a phone (or anyone on the
// LAN) sends, parsed as the server parses them and answered by the real
// routing, pairing and response code.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "monitor_server/routes.h"
#include "monitor_server/state.h"

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto state = [] {
        auto s = std::make_shared<hl::monitor_server::MonitorState>("Rex", 7743, "0123456789abcdef0123456789abcdef");
        s->logo = "\x89PNG";
        return s;
    }();
    http::request_parser<http::string_body> parser;
    parser.body_limit(64 * 1024);
    parser.eager(true);
    boost::beast::error_code ec;
    std::size_t used = parser.put(boost::asio::buffer(data, size), ec);
    if (!ec && !parser.is_done()) parser.put_eof(ec);
    (void)used;
    if (ec || !parser.is_done()) return 0;
    auto handling = hl::monitor_server::handle_request(parser.get(), *state);
    if (handling.next == hl::monitor_server::Handling::Next::Respond) {
        http::response_serializer<http::string_body> sr(handling.response);
        (void)sr;
    }
    state->remote_start_requested.take();
    state->remote_stop_requested.take();
    return 0;
}
