#pragma once
// The HTTP message types every server here speaks (Boost.Beast, string
// bodies), and the usual answer for handlers.
#include <boost/beast/http.hpp>

#include <string>
#include <string_view>

namespace hl::net {

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// A response with the usual headers set, for handlers.
HttpResponse make_response(const http::request_header<>& req, http::status status, std::string body,
                           std::string_view content_type = "text/plain; charset=utf-8");

// Whether any Cookie header of `req` carries cookie `name` equal to `secret`
// (compared in constant time). Browsers and HTTP/2 proxies may split cookies
// over several Cookie headers; any match counts.
bool cookie_carries(const http::request_header<>& req, std::string_view name, std::string_view secret);

}  // namespace hl::net
