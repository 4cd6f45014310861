#include "phone_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <thread>

namespace hl::test {

int connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    // The caller owns the descriptor and must close it.
    return fd;
}

std::string loopback_http(int port, const std::string& method, const std::string& target, int read_ms,
                          const std::string& header_lines) {
    int fd = connect_loopback(port);
    if (fd < 0) return {};
    // recv gives up after 100 ms so that the loop below can look at its deadline; otherwise a
    // stream that falls silent would block past read_ms.
    timeval tv{0, 100 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // "Connection: close" asks the server to hang up after the reply, which ends the loop early.
    // header_lines sits just before the blank line, so a line without its CR LF would leave the
    // head unfinished.
    const std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n" + header_lines + "\r\n";
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would by
    // default end the process.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
        close(fd);
        return {};
    }
    std::string reply;
    char buf[65536];
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(read_ms);
    while (std::chrono::steady_clock::now() < until) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        // 0 means the server closed. A negative result, such as the 100 ms timeout, just leads to
        // another try until the deadline.
        if (n == 0) break;
        if (n > 0) reply.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return reply;
}

namespace {

void read_stream(int port, const std::string& key, PhoneCounts& counts) {
    // Each part's header names its type; a header may straddle two reads.
    const std::string marker = "Content-Type: image/jpeg";
    for (;;) {
        if (int fd = connect_loopback(port); fd >= 0) {
            const std::string request = "GET /stream?key=" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            std::string carry;
            char buf[65536];
            for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) {
                counts.stream_bytes += n;
                std::string text = carry + std::string(buf, size_t(n));
                for (size_t at = 0; (at = text.find(marker, at)) != std::string::npos; at += marker.size()) ++counts.pictures;
                // The marker has 24 characters, so a longer text passes on its last 23: too few to
                // be counted again, enough to complete a marker cut by the read. Of 100
                // characters, those from 77 on are kept.
                carry = text.substr(text.size() > marker.size() ? text.size() - marker.size() + 1 : 0);
            }
            close(fd);
        }
        // Counts each ended connection and each refused attempt, the first included.
        ++counts.reconnects;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

void read_socket(int port, const std::string& key, PhoneCounts& counts) {
    namespace beast = boost::beast;
    for (;;) {
        try {
            // Each attempt gets a fresh stream, as a closed websocket stream is not reused. The
            // calls are synchronous, so nothing has to run io.
            boost::asio::io_context io;
            boost::asio::ip::tcp::resolver resolver(io);
            beast::websocket::stream<boost::asio::ip::tcp::socket> ws(io);
            boost::asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
            ws.handshake("127.0.0.1", "/ws?key=" + key);
            beast::flat_buffer buffer;
            for (;;) {
                ws.read(buffer);
                counts.socket_bytes += static_cast<long long>(buffer.size());
                // read() appends to the buffer, so without this the next size would count the old
                // message again. The inner loop ends only by an exception.
                buffer.consume(buffer.size());
                ++counts.socket_messages;
            }
        } catch (const std::exception&) {
            // The connection ended or was refused: the phone tries again.
        }
        ++counts.reconnects;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

}  // namespace

void watch_as_phone(int port, const std::string& key, PhoneCounts& counts) {
    // port and key are copied because the thread outlives this call; counts stays a reference to
    // the caller's object.
    std::thread([port, key, &counts] { read_stream(port, key, counts); }).detach();
    std::thread([port, key, &counts] { read_socket(port, key, counts); }).detach();
}

}  // namespace hl::test
