// Load on the monitor server: 50 loopback clients on /stream and 50 on /ws
// while the desktop pushes frames at 5 per second, statistics at 5 per second
// and one audio chunk a second, for 30 s (HOUNDLOG_BENCH_SECONDS overrides).
//
// The clients run in a forked child process, so the CPU figure is the core's
// alone: the server's io threads plus the command bodies that push. Reported:
// the core's CPU as a share of one core, and per client the longest gap
// between two receptions; a client whose gap exceeds 1 s, whose connection
// failed, or that received less than half the expected parts or texts counts
// as stalled. Stream clients count parts over their whole run (the push
// period plus about 3.5 s, during which the stream repeats the last image).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/command_table.h"
#include "monitor_server/commands.h"
#include "monitor_server/lan_address.h"
#include "platform/runtime.h"
#include "platform/services.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kClientsPerFeed = 50;

int bench_seconds() {
    const char* env = std::getenv("HOUNDLOG_BENCH_SECONDS");
    int s = env ? std::atoi(env) : 30;
    return s > 0 ? s : 30;
}

// What one client saw, measured from its first reception to the end.
struct Seen {
    std::uint64_t parts_or_texts = 0;
    std::uint64_t audio = 0;
    std::uint64_t bytes = 0;
    double max_gap_ms = 0;
    bool failed = false;
    Clock::time_point last{};

    void got(std::size_t n) {
        auto now = Clock::now();
        if (last != Clock::time_point{}) max_gap_ms = std::max(max_gap_ms, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        bytes += n;
    }
};

class StreamReader : public std::enable_shared_from_this<StreamReader> {
public:
    StreamReader(asio::io_context& io, Seen& seen) : socket_(io), seen_(seen) {}
    void start(std::uint16_t port, const std::string& key) {
        socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
        request_ = "GET /stream?key=" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        asio::async_write(socket_, asio::buffer(request_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return void(self->seen_.failed = true);
            self->read();
        });
    }

private:
    void read() {
        socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) return void(self->seen_.failed = true);
            // Count part starts, also across read boundaries.
            static const std::string marker = "--houndlogframe\r\n";
            std::string window = self->carry_ + std::string(self->buffer_.data(), n);
            for (auto at = window.find(marker); at != std::string::npos; at = window.find(marker, at + 1)) ++self->seen_.parts_or_texts;
            self->carry_ = window.substr(window.size() - std::min(window.size(), marker.size() - 1));
            // Gaps count from the first part: before it only the headers came.
            if (self->seen_.parts_or_texts > 0) self->seen_.got(n);
            self->read();
        });
    }

    tcp::socket socket_;
    Seen& seen_;
    std::string request_;
    std::string carry_;
    std::array<char, 64 * 1024> buffer_{};
};

class SocketReader : public std::enable_shared_from_this<SocketReader> {
public:
    SocketReader(asio::io_context& io, Seen& seen) : ws_(io), seen_(seen) {}
    void start(std::uint16_t port, const std::string& key) {
        ws_.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws?key=" + key);
        read();
    }

private:
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) return void(self->seen_.failed = true);
            self->seen_.got(n);
            (self->ws_.got_text() ? self->seen_.parts_or_texts : self->seen_.audio) += 1;
            self->buffer_.consume(self->buffer_.size());
            self->read();
        });
    }

    websocket::stream<tcp::socket> ws_;
    Seen& seen_;
    beast::flat_buffer buffer_;
};

// The child: connects every client, reads for `seconds` + 1 s, writes one JSON
// line of results to `out`.
[[noreturn]] void run_clients(int in, int out, int seconds) {
    char line[256] = {};
    ssize_t n = ::read(in, line, sizeof line - 1);
    if (n <= 0) _exit(2);
    auto go = nlohmann::json::parse(std::string(line, n));
    const std::uint16_t port = go["port"];
    const std::string key = go["key"];

    asio::io_context io;
    std::vector<Seen> streams(kClientsPerFeed), sockets(kClientsPerFeed);
    for (auto& s : streams) std::make_shared<StreamReader>(io, s)->start(port, key);
    for (auto& s : sockets) std::make_shared<SocketReader>(io, s)->start(port, key);
    ::write(out, "connected\n", 10);
    std::thread second([&] { io.run_for(std::chrono::seconds(seconds + 3)); });
    io.run_for(std::chrono::seconds(seconds + 3));
    second.join();

    nlohmann::json result;
    auto dump = [](const std::vector<Seen>& list) {
        nlohmann::json a = nlohmann::json::array();
        for (const auto& s : list) a.push_back({s.parts_or_texts, s.audio, s.bytes, s.max_gap_ms, s.failed});
        return a;
    };
    result["streams"] = dump(streams);
    result["sockets"] = dump(sockets);
    std::string text = result.dump() + "\n";
    ::write(out, text.data(), text.size());
    _exit(0);
}

std::string read_line(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

hl::bridge::Args args_with(std::string_view name, hl::bridge::ArgValue value) {
    hl::bridge::Args a;
    a.add(name, std::move(value));
    return a;
}

// A frame the size the UI sends: 640 × 480 at JPEG quality 0.6 is about 35 kB.
std::string fake_jpeg(int n) {
    std::string bytes(35000, char(n));
    bytes[0] = '\xff';
    bytes[1] = '\xd8';
    return bytes;
}

void BM_MonitorFeeds50Clients(benchmark::State& state) {
    const int seconds = bench_seconds();
    for (auto _ : state) {
        int to_child[2], from_child[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return state.SkipWithError("pipe failed");
        pid_t child = ::fork();
        if (child == 0) {
            ::close(to_child[1]);
            ::close(from_child[0]);
            run_clients(to_child[0], from_child[1], seconds);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);

        auto dir = std::filesystem::temp_directory_path() / ("houndlog-monitor-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        double cpu = 0;
        nlohmann::json result;
        {
            hl::platform::Runtime runtime(2, 4);
            hl::bridge::CommandTable table;
            hl::platform::ServiceContext ctx{dir, dir, {}};
            hl::monitor_server::bind_commands(table, ctx.data_dir, runtime.io());
            auto call = [&](const char* name, const hl::bridge::Args& a) { return table.find(name)->body(a); };

            asio::io_context probe;
            tcp::acceptor free(probe, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
            const std::uint16_t port = free.local_endpoint().port();
            free.close();
            hl::bridge::Args start;
            start.add("petName", hl::bridge::ArgValue(std::in_place_index<0>, std::string("Rex")));
            start.add("port", hl::bridge::ArgValue(std::in_place_index<3>, port));
            std::string url = nlohmann::json::parse(call("start_monitor_server", start).body).get<std::string>();
            std::string key = url.substr(url.find("?key=") + 5);
            std::string go = nlohmann::json{{"port", port}, {"key", key}}.dump();
            ::write(to_child[1], go.data(), go.size());
            if (read_line(from_child[0]) != "connected") return state.SkipWithError("clients did not connect");
            call("set_session_active", args_with("active", hl::bridge::ArgValue(std::in_place_index<4>, true)));
            // A websocket subscribes a moment after its handshake returns on the client.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));

            // The publisher's rhythm: a frame and statistics every 200 ms, audio every second.
            const std::string audio(192000, '\x01');
            const double cpu_before = cpu_seconds();
            const auto began = Clock::now();
            for (int tick = 0; tick < seconds * 5; ++tick) {
                std::this_thread::sleep_until(began + tick * std::chrono::milliseconds(200));
                call("push_video_frame", args_with("data", hl::bridge::ArgValue(std::in_place_index<5>, fake_jpeg(tick))));
                nlohmann::ordered_json stats{{"timer", std::to_string(tick / 300) + ":" + std::to_string(tick / 5 % 60)},
                                             {"vocalizations", tick / 25}, {"rate", 1.5}, {"quietStreak", tick % 40}};
                call("push_monitor_stats", args_with("statsJson", hl::bridge::ArgValue(std::in_place_index<0>, stats.dump())));
                if (tick % 5 == 0) call("push_audio_chunk", args_with("data", hl::bridge::ArgValue(std::in_place_index<5>, audio)));
            }
            std::this_thread::sleep_until(began + std::chrono::seconds(seconds));
            const double wall = std::chrono::duration<double>(Clock::now() - began).count();
            cpu = (cpu_seconds() - cpu_before) / wall;
            state.SetIterationTime(wall);
            result = nlohmann::json::parse(read_line(from_child[0]));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        std::filesystem::remove_all(dir);

        // Expected per client: 5 parts or texts a second; audio once a second.
        const double expected = seconds * 5.0;
        int stalled = 0;
        double worst_gap = 0, fewest_parts = 1e18, fewest_texts = 1e18, fewest_audio = 1e18;
        for (const auto& c : result["streams"]) {
            const double parts = c[0], gap = c[3];
            const bool failed = c[4];
            worst_gap = std::max(worst_gap, gap);
            fewest_parts = std::min(fewest_parts, parts);
            if (failed || gap > 1000 || parts < expected / 2) ++stalled;
        }
        for (const auto& c : result["sockets"]) {
            const double texts = c[0], audio = c[1], gap = c[3];
            const bool failed = c[4];
            worst_gap = std::max(worst_gap, gap);
            fewest_texts = std::min(fewest_texts, texts);
            fewest_audio = std::min(fewest_audio, audio);
            if (failed || gap > 1000 || texts < expected / 2) ++stalled;
        }
        state.counters["core_cpu_pct_of_one_core"] = cpu * 100;
        state.counters["stalled_clients"] = stalled;
        state.counters["worst_gap_ms"] = worst_gap;
        state.counters["fewest_stream_parts"] = fewest_parts;
        state.counters["fewest_ws_texts"] = fewest_texts;
        state.counters["fewest_ws_audio"] = fewest_audio;
        state.counters["expected_parts_or_texts"] = expected;
    }
}

}  // namespace

BENCHMARK(BM_MonitorFeeds50Clients)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
