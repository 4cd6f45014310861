// Out of file descriptors, an accept fails again at once for as long as the
// connection waits in the backlog. The loopback server waits a moment between
// tries instead of spinning a core, and serves the connection once a
// descriptor is free again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <filesystem>
#include <thread>

#include "net/http_server.h"

namespace hl {
#if defined(__SANITIZE_ADDRESS__)
#define HL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HL_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(AcceptPause, LoopbackServerWaitsWhileOutOfDescriptorsAndServesAfterwards) {
#ifdef HL_ADDRESS_SANITIZER
    // AddressSanitizer's runtime opens files of its own (its reports read
    // /proc/self/maps); starving the process of descriptors starves it too.
    GTEST_SKIP() << "out of descriptors on purpose: not under AddressSanitizer";
#endif
    asio::io_context io;
    net::HttpServer server(
        io, [](net::HttpRequest&& req, net::HttpServer::Reply reply) { reply(net::make_response(req, http::status::ok, "ok")); },
        {});
    const unsigned short port = server.listen("127.0.0.1", 0);
    std::thread loop([&] {
        auto guard = asio::make_work_guard(io);
        io.run();
    });

    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    asio::io_context client_io;
    tcp::socket client(client_io);
    client.open(tcp::v4());
    // No descriptor is left for the server to accept with: a low limit, and
    // every number below it taken.
    testing::internal::CaptureStderr();  // its file first: no descriptor is left after
    rlimit tight = saved;
    tight.rlim_cur = open_descriptors() + 8;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    const double cpu_before = cpu_seconds();
    client.connect({asio::ip::address_v4::loopback(), port});
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const double spent = cpu_seconds() - cpu_before;
    for (int fd : fillers) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    const std::string err = testing::internal::GetCapturedStderr();

    const auto tries = std::count(err.begin(), err.end(), '\n');
    EXPECT_GE(tries, 1) << "the accept never failed: the limit did not bite";
    EXPECT_LE(tries, 4) << err.substr(0, 400);
    EXPECT_NE(err.find("Too many open files"), std::string::npos) << err.substr(0, 400);
    EXPECT_LT(spent, 1.0) << "CPU seconds spent in 2.5 s out of descriptors";

    // Once a descriptor is free, the waiting connection is served.
    http::request<http::empty_body> req{http::verb::get, "/", 11};
    req.set(http::field::host, "127.0.0.1");
    http::write(client, req);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(client, buffer, res);
    EXPECT_EQ(res.body(), "ok");

    server.stop();
    io.stop();
    loop.join();
}

}  // namespace
}  // namespace hl
