#pragma once
// A small HTTP/1.1 server on Boost.Beast for loopback use: the media server
// and headless serve mode. One session object per connection, requests
// answered in order, replies may come from any thread.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>

#include <functional>
#include <memory>
#include <string>

namespace hl::platform {

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

class HttpServer {
public:
    using Reply = std::function<void(HttpResponse)>;
    using Handler = std::function<void(HttpRequest&&, Reply)>;

    HttpServer(boost::asio::io_context& io, Handler handler, std::size_t body_limit = 512u << 20);
    ~HttpServer();

    // Binds and starts accepting. Port 0 picks a free port. Returns the bound port.
    // Throws boost::system::system_error when the address cannot be bound.
    unsigned short listen(const std::string& address, unsigned short port);
    void stop();

    struct State;  // shared with the connection sessions

private:
    std::shared_ptr<State> state_;
};

// A response with the usual headers set, for handlers.
HttpResponse make_response(const HttpRequest& req, http::status status, std::string body,
                           std::string_view content_type = "text/plain; charset=utf-8");


}  // namespace hl::platform
