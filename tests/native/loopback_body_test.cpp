// The loopback servers look at a request's header before its body: a request
// without the token is refused from its header alone, whatever it announces,
// and the process does not take in what the peer sends after it. Serve mode
// as the real `houndlog --serve` child (its memory read from /proc), the
// window's media server in this process.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <fstream>
#include <thread>

#include "app/host.h"
#include "app/security.h"
#include "media_harness.h"
#include "platform/media_server.h"
#include "serve_process.h"
#include "test_support.h"

namespace hl {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
namespace fs = std::filesystem;

// Resident memory of `pid` in KiB, from /proc/PID/status.
long resident_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

struct Flooded {
    int status = 0;             // 0: no answer within the wait
    std::uint64_t body_sent = 0;  // bytes of body the server let in before it closed
};

// Sends `head` (a request header announcing a body), then body bytes in the
// background, up to `body_cap`, while waiting up to 10 s for an answer.
Flooded send_announcing(unsigned short port, const std::string& head, std::uint64_t body_cap) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    asio::write(stream.socket(), asio::buffer(head));
    std::atomic<std::uint64_t> sent{0};
    std::atomic<bool> stop{false};
    const int fd = stream.socket().native_handle();
    std::thread writer([&] {
        std::string chunk(1 << 20, 'x');
        while (!stop && sent < body_cap) {
            ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += std::uint64_t(n);
            else if (errno == EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            else break;
        }
    });
    Flooded out;
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    beast::error_code ec;
    bool done = false;
    stream.expires_after(std::chrono::seconds(10));
    http::async_read_header(stream, buffer, parser, [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    io.run();
    if (done && !ec) out.status = parser.get().result_int();
    stop = true;
    writer.join();
    out.body_sent = sent;
    return out;
}

std::string announcing(const std::string& method, const std::string& target, const std::string& extra = "") {
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extra +
           "Content-Length: 536870912\r\n\r\n";
}

TEST(LoopbackBodies, ServeModeRefusesATokenless512MiBPostFromItsHeader) {
    test::TempDir data, work;
    test::Houndlog houndlog(data.path(), work.path() / "stderr.txt");
    const unsigned short port = houndlog.wait_for_port();
    ASSERT_NE(port, 0) << houndlog.stderr_text();
    const pid_t pid = houndlog.pid();
    const long before = resident_kib(pid);
    ASSERT_GT(before, 0);

    // 64 MiB offered after the header: the old server took it all in and
    // went on waiting for the rest.
    constexpr std::uint64_t kOffered = 64u << 20;
    struct Case {
        const char* what;
        std::string head;
        int status;
    } cases[] = {
        {"the bridge without the token", announcing("POST", "/__bridge"), 403},
        {"the bridge with a wrong token", announcing("POST", "/__bridge", "X-HoundLog-Token: nope\r\n"), 403},
        {"a page path without the token", announcing("POST", "/index.html"), 403},
        {"media without the token", announcing("PUT", "/__media/tmp/x.webm"), 403},
        // With the token the size is still bounded, and still judged from the header.
        {"the bridge with the token, too large",
         announcing("POST", "/__bridge", std::string("X-HoundLog-Token: ") + test::kToken + "\r\n"), 413},
    };
    for (const auto& c : cases) {
        Flooded f = send_announcing(port, c.head, kOffered);
        EXPECT_EQ(f.status, c.status) << c.what;
        EXPECT_LT(f.body_sent, kOffered) << c.what << ": the server went on reading the body";
    }
    const long after = resident_kib(pid);
    EXPECT_LT(after - before, 16 * 1024) << "resident memory grew from " << before << " KiB to " << after << " KiB";
    std::cout << "serve mode resident memory: " << before << " KiB before, " << after << " KiB after\n";

    // The bridge still answers a caller with the token.
    test::Bridge bridge(port);
    auto answer = bridge.call("list_recorded_sessions", nlohmann::json::object());
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
}

TEST(LoopbackBodies, MediaServerReadsNoBodyAndServesMediaTypesOnly) {
    test::TempDir data, temp;
    platform::ServiceContext ctx{data.path(), temp.path(), {}};
    app::Host host(ctx);
    platform::AppShell shell{host.dispatcher.get(), host.runtime.get(), ctx,
                             [](std::string_view o) { return app::content_security_policy(o); }};
    platform::MediaServer media = platform::start_media_server(shell, "app://localhost");
    const unsigned short port = static_cast<unsigned short>(std::stoi(media.origin.substr(media.origin.rfind(':') + 1)));
    test::write_bytes(data.path() / "clip.webm", std::string(1000, 'v'));
    test::write_bytes(data.path() / "page.html", "<script>alert(1)</script>");
    test::write_bytes(data.path() / "drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>");
    const std::string token = "?token=" + media.token;
    const std::string base = "/__media" + data.path().string();

    const long before = resident_kib(::getpid());
    struct Case {
        const char* what;
        std::string head;
        int status;
    } floods[] = {
        {"no token", announcing("POST", base + "/clip.webm"), 403},
        {"a body with the token", announcing("POST", base + "/clip.webm" + token), 405},
        {"a GET with a body", announcing("GET", base + "/clip.webm" + token), 413},
    };
    for (const auto& c : floods) {
        Flooded f = send_announcing(port, c.head, 64u << 20);
        EXPECT_EQ(f.status, c.status) << c.what;
        EXPECT_LT(f.body_sent, 64u << 20) << c.what;
    }
    EXPECT_LT(resident_kib(::getpid()) - before, 16 * 1024);

    struct Get {
        std::string file;
        int status;
        const char* type;
    } gets[] = {
        {"clip.webm", 200, "video/webm"},
        {"page.html", 403, nullptr},
        {"drawing.svg", 403, nullptr},
    };
    for (const auto& g : gets) {
        asio::io_context io;
        beast::tcp_stream stream(io);
        stream.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
        stream.expires_after(std::chrono::seconds(10));
        http::request<http::empty_body> req{http::verb::get, base + "/" + g.file + token, 11};
        req.set(http::field::host, "127.0.0.1");
        http::write(stream, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        EXPECT_EQ(res.result_int(), g.status) << g.file;
        if (g.type) {
            EXPECT_EQ(res[http::field::content_type], g.type);
            EXPECT_EQ(res["X-Content-Type-Options"], "nosniff");
            EXPECT_EQ(res.body().size(), 1000u);
        }
    }
    media.server->stop();
}

}  // namespace
}  // namespace hl
