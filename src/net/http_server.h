#pragma once
// A small HTTP/1.1 server for loopback use: the media server and headless
// serve mode. Requests on one connection are answered in order; replies may
// come from any thread. Its options' header check sees each request before
// its body is read (the token), and its body limit bounds what is read after.
#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <string>

#include "net/http.h"
#include "net/session.h"

namespace hl::net {

class HttpServer {
public:
    using Reply = std::function<void(HttpResponse)>;
    using Handler = std::function<void(HttpRequest&&, Reply)>;

    HttpServer(boost::asio::io_context& io, Handler handler, SessionOptions options);
    ~HttpServer();

    // Binds and starts accepting. Port 0 picks a free port. Returns the bound port.
    // Throws boost::system::system_error when the address cannot be bound.
    unsigned short listen(const std::string& address, unsigned short port);
    void stop();

    struct State;  // shared with the accept loop

private:
    std::shared_ptr<State> state_;
};

}  // namespace hl::net
