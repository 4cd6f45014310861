#pragma once
// A phone on loopback for the programs that drive the real window: one-off
// HTTP requests to the monitor server, and a phone that watches a whole
// session (the picture stream and the figures-and-sound socket).
#include <atomic>
#include <string>

namespace hl::test {

// A TCP connection to 127.0.0.1:PORT, or -1 when nothing listens there.
int connect_loopback(int port);

// One HTTP/1.1 request to 127.0.0.1:PORT; the reply as received within
// `read_ms` (a stream never ends on its own). Empty when nothing listens.
// `header_lines`: more header lines, each ending in CR LF.
std::string loopback_http(int port, const std::string& method, const std::string& target, int read_ms = 3000,
                          const std::string& header_lines = "");

// What the watching phone has received so far. Plain atomics, so it may live
// in memory shared with another process.
struct PhoneCounts {
    std::atomic<long long> stream_bytes{0}, pictures{0}, socket_messages{0}, socket_bytes{0}, reconnects{0};
};

// Starts the phone: /stream on one connection and /ws on another, each read
// and thrown away as fast as it comes, reconnecting a second after a
// connection ends. Its two threads read into `counts` until the process ends.
void watch_as_phone(int port, const std::string& key, PhoneCounts& counts);

}  // namespace hl::test
