// Anyone on the Wi-Fi can open connections to the monitor port without the
// key. Here 2,000 of them are held, from 50 addresses, each with a header it
// never finishes (half trickle a byte now and then to look alive), while a
// filmed session goes on in the same process: recording pieces, event rows,
// a tool run, and a paired phone reading the status. The process's open-file
// limit is set so the server has the 1,024 descriptors of a common desktop
// default to spare; the test's own 2,000 client sockets come on top, since
// they live in this process only because the test does.
//
// Nothing of the session may fail, the phone must be answered, and every held
// connection must be closed by the server within its header timeout (10 s).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>

#include "app/host.h"
#include "media/commands.h"
#include "media_harness.h"
#include "monitor_test_client.h"
#include "platform/sql_service.h"

namespace hl::monitor_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kHeld = 2000;
constexpr int kAddresses = 50;
constexpr auto kHeaderTimeout = std::chrono::seconds(10);
// Scheduling on a loaded machine (and the sanitizer trees) on top of the timeout.
constexpr auto kSlack = std::chrono::milliseconds(2500);

// The held connections, driven from a thread of their own with raw sockets:
// connect, send the start of a header, trickle, and note when the server ends each.
class Flood {
public:
    explicit Flood(std::uint16_t port) : port_(port) {}
    ~Flood() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (auto& c : conns_)
            if (c.fd >= 0) ::close(c.fd);
    }

    // Opens every connection (from 127.0.0.10 … 127.0.0.59) and starts driving them.
    // Answers what failed, or "".
    std::string open() {
        conns_.resize(kHeld);
        for (int i = 0; i < kHeld; ++i) {
            Conn& c = conns_[i];
            c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (c.fd < 0) return std::string("socket: ") + std::strerror(errno);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7f00000a + (i % kAddresses));
            if (::bind(c.fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
                return std::string("bind: ") + std::strerror(errno);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port_);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)
                return std::string("connect: ") + std::strerror(errno);
            c.trickles = i % 2 == 1;
            c.opened = Clock::now();
        }
        thread_ = std::thread([this] { drive(); });
        return {};
    }

    int closed() const { return closed_; }
    int never_connected() const { return never_connected_; }
    // The longest any connection stayed open after it was connected.
    Clock::duration longest_held() const {
        Clock::duration longest{};
        for (const auto& c : conns_)
            if (c.ended != Clock::time_point{} && c.connected != Clock::time_point{})
                longest = std::max(longest, c.ended - c.connected);
        return longest;
    }
    void wait_done(Clock::duration limit) {
        auto until = Clock::now() + limit;
        while (closed_ < kHeld && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

private:
    struct Conn {
        int fd = -1;
        bool trickles = false;
        bool sent = false;
        Clock::time_point opened, connected, ended, last_trickle;
    };

    void end(Conn& c) {
        c.ended = Clock::now();
        ::close(c.fd);
        c.fd = -1;
        ++closed_;
    }

    void drive() {
        static constexpr std::string_view head = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        std::vector<pollfd> fds;
        std::vector<int> index;
        while (!stop_ && closed_ < kHeld) {
            fds.clear();
            index.clear();
            for (int i = 0; i < kHeld; ++i) {
                if (conns_[i].fd < 0) continue;
                fds.push_back({conns_[i].fd, short(conns_[i].sent ? POLLIN | POLLRDHUP : POLLOUT), 0});
                index.push_back(i);
            }
            ::poll(fds.data(), fds.size(), 100);
            const auto now = Clock::now();
            for (std::size_t k = 0; k < fds.size(); ++k) {
                Conn& c = conns_[index[k]];
                if (!c.sent && (fds[k].revents & POLLOUT)) {
                    int err = 0;
                    socklen_t len = sizeof err;
                    ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                    if (err != 0) {
                        ++never_connected_;
                        end(c);
                        continue;
                    }
                    c.connected = c.last_trickle = now;
                    c.sent = true;
                    if (::send(c.fd, head.data(), head.size(), MSG_NOSIGNAL) < 0) end(c);
                    continue;
                }
                if (c.sent && (fds[k].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) {
                    char buf[512];
                    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
                    if (n <= 0) end(c);
                    continue;
                }
                if (c.sent && c.trickles && now - c.last_trickle > std::chrono::seconds(2)) {
                    c.last_trickle = now;
                    if (::send(c.fd, "a", 1, MSG_NOSIGNAL) < 0) end(c);
                }
            }
        }
    }

    std::uint16_t port_;
    std::vector<Conn> conns_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> closed_{0};
    std::atomic<int> never_connected_{0};
};

// Sets the soft open-file limit for the test's life, and puts the old one back.
class FileLimit {
public:
    explicit FileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit next = saved_;
        next.rlim_cur = soft;
        ok_ = soft <= saved_.rlim_max && ::setrlimit(RLIMIT_NOFILE, &next) == 0;
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    bool ok() const { return ok_; }
    rlim_t hard() const { return saved_.rlim_max; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

json bytes_json(std::string_view bytes) {
    std::vector<int> v(bytes.begin(), bytes.end());
    for (int& b : v) b &= 0xff;
    return json(v);
}

TEST(MonitorFlood, TwoThousandKeylessConnectionsNeitherStarveTheSessionNorOutstayTheHeaderTimeout) {
    test::TempDir data, temp;
    const fs::path source = temp.path() / "source.webm";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=15 -f lavfi -i "
                           "sine=frequency=440:sample_rate=48000 -t 4 -c:v libvpx -deadline realtime -cpu-used 8 "
                           "-b:v 300k -c:a libopus -f webm '" + source.string() + "'").c_str()),
              0);
    const std::string whole = test::read_bytes(source);
    ASSERT_GT(whole.size(), 20'000u);

    platform::ServiceContext ctx{data.path(), temp.path(), {}};
    auto host = std::make_unique<app::Host>(ctx);
    platform::register_sql_service(host->plugins, ctx);
    media::bind_commands(host->commands, std::make_shared<hl::base::FileScope>(ctx.data_dir, ctx.temp_dir), host->tool_runs);
    monitor_server::bind_commands(host->commands, ctx.data_dir, host->runtime->io(), {});
    auto call = [&](const std::string& cmd, const json& args) {
        return test::call(*host->dispatcher, json{{"cmd", cmd}, {"args", args}}.dump(), 60000);
    };
    auto session = call("plugin:sql|execute", {{"db", platform::kMainDatabase},
                                               {"query", "INSERT INTO sessions (notes) VALUES (NULL)"},
                                               {"values", json::array()}});
    ASSERT_TRUE(session.ok) << session.body;
    const std::int64_t session_id = json::parse(session.body)[1].get<std::int64_t>();
    const std::uint16_t port = free_port();
    auto started = call("start_monitor_server", {{"petName", "Rex"}, {"port", port}});
    ASSERT_TRUE(started.ok) << started.body;
    const std::string key = MonitorBridge::key_of(json::parse(started.body).get<std::string>());

    FileLimit limit(rlim_t(kHeld) + 1024);
    if (!limit.ok()) GTEST_SKIP() << "the hard open-file limit (" << limit.hard() << ") leaves no room for " << kHeld + 1024;

    Flood flood(port);
    const auto flood_start = Clock::now();
    ASSERT_EQ(flood.open(), "");

    // The session goes on meanwhile, past the header timeout.
    std::vector<std::string> failures;
    int pieces = 0, rows = 0, tools = 0, answered = 0;
    std::size_t appended = 0;
    Clock::duration slowest_answer{};
    std::size_t at = 0;
    constexpr std::size_t kPiece = 4096;
    const fs::path thumb = data.path() / "clips" / std::to_string(session_id) / "thumb.jpg";
    for (int tick = 0; Clock::now() - flood_start < kHeaderTimeout + std::chrono::seconds(1); ++tick) {
        const std::string_view bytes = std::string_view(whole).substr(at % whole.size(), kPiece);
        at += kPiece;
        auto piece = call("append_recording_chunk", {{"sessionId", session_id}, {"data", bytes_json(bytes)}});
        if (piece.ok) ++pieces, appended += bytes.size();
        else failures.push_back("append_recording_chunk: " + piece.body);
        auto row = call("plugin:sql|execute",
                        {{"db", platform::kMainDatabase},
                         {"query", "INSERT INTO vocalization_events (session_id, session_offset_ms, event_type, confidence, "
                                   "clip_path, scores_json) VALUES ($1, $2, 'bark', 0.9, NULL, '{}')"},
                         {"values", {session_id, tick * 250}}});
        if (row.ok) ++rows;
        else failures.push_back("SQL: " + row.body);
        if (tick % 8 == 0) {
            auto tool = call("generate_thumbnail", {{"videoPath", source.string()}, {"outputPath", thumb.string()}});
            if (tool.ok) ++tools;
            else failures.push_back("generate_thumbnail: " + tool.body);
        }
        if (tick % 4 == 0) {
            const auto asked = Clock::now();
            try {
                auto res = get(port, "/api/status?key=" + key);
                if (res.result() == http::status::ok) ++answered;
                else failures.push_back("the paired phone got " + std::to_string(res.result_int()));
            } catch (const std::exception& e) {
                failures.push_back(std::string("the paired phone: ") + e.what());
            }
            slowest_answer = std::max(slowest_answer, Clock::now() - asked);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    flood.wait_done(kHeaderTimeout + kSlack - (Clock::now() - flood_start));

    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first: " << failures.front();
    EXPECT_GT(pieces, 50);
    EXPECT_GT(rows, 50);
    EXPECT_GT(tools, 5);
    EXPECT_GT(answered, 10);
    EXPECT_LT(slowest_answer, std::chrono::seconds(2)) << "the paired phone waited";
    EXPECT_EQ(flood.never_connected(), 0);
    EXPECT_EQ(flood.closed(), kHeld) << "held connections the server left open after "
                                     << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - flood_start).count()
                                     << " ms";
    EXPECT_LE(flood.longest_held(), kHeaderTimeout + kSlack);
    const fs::path recording = data.path() / "clips" / std::to_string(session_id) / "full_recording.webm";
    EXPECT_EQ(fs::file_size(recording), appended) << "every piece acknowledged is on disk";
    std::cout << "held " << kHeld << ": all closed by the server after at most "
              << std::chrono::duration_cast<std::chrono::milliseconds>(flood.longest_held()).count() << " ms; "
              << pieces << " pieces, " << rows << " rows, " << tools << " tool runs, " << answered
              << " phone answers, the slowest in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(slowest_answer).count() << " ms\n";
}

}  // namespace
}  // namespace hl::monitor_test
