// houndlog-vendor: the vendor web service as a program.
//   houndlog-vendor [--listen 127.0.0.1:PORT] [--db FILE] [--releases DIR]
//                   [--rate N] [--rate-all N] [--rate-window-ms MS] [--body-limit BYTES]
//                   [--forwarded-for] [--allow-remote]
// Prints "listening http://ADDRESS:PORT" once it accepts connections.
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>

#include <cstdlib>
#include <iostream>
#include <string>

#include "server.h"

namespace {

// Returns the exit status 2, so main can leave with `return usage(...)`; failures while serving
// give 1 instead.
int usage(const std::string& why) {
    std::cerr << "houndlog-vendor: " << why << "\n"
              << "usage: houndlog-vendor [--listen ADDRESS:PORT] [--db FILE] [--releases DIR] [--rate N]\n"
                 "                       [--rate-all N] [--rate-window-ms MS] [--body-limit BYTES] [--forwarded-for] [--allow-remote]\n";
    return 2;
}

// Digits only, so signs and spaces are refused, and at most 12 of them, which keeps stoull from
// overflowing and throwing. Zero passes; options that need a positive number test for it
// themselves.
bool parse_count(const std::string& text, unsigned long long& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12) return false;
    out = std::stoull(text);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:8787";
    vendor::ServiceConfig config{"vendor.db", "releases"};
    bool allow_remote = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the following argument as the option's value and moves `i` past it. At the end of
        // the list it returns false and changes nothing.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        unsigned long long n = 0;
        // A condition that fails part-way falls through to the last else, so a missing value, a
        // bad number and an unknown option all end in usage. `a` still holds the option, so
        // "--rate 0" is reported as `--rate`.
        if (a == "--listen" && value(v)) listen = v;
        else if (a == "--db" && value(v)) config.database = v;
        else if (a == "--releases" && value(v)) config.releases_dir = v;
        else if (a == "--rate" && value(v) && parse_count(v, n) && n > 0) config.rate_limit = n;
        else if (a == "--rate-all" && value(v) && parse_count(v, n) && n > 0) config.overall_rate_limit = n;
        else if (a == "--rate-window-ms" && value(v) && parse_count(v, n) && n > 0)
            config.rate_window = std::chrono::milliseconds(n);
        else if (a == "--body-limit" && value(v) && parse_count(v, n) && n > 0) config.body_limit = n;
        else if (a == "--forwarded-for") config.trust_forwarded_for = true;
        else if (a == "--allow-remote") allow_remote = true;
        else return usage("unexpected or invalid argument `" + a + "`");
    }

    // Splits at the last colon, because an IPv6 address has colons of its own: "[::1]:8787" gives
    // "[::1]" and 8787.
    auto colon = listen.rfind(':');
    unsigned long long port = 0;
    if (colon == std::string::npos || !parse_count(listen.substr(colon + 1), port) || port > 65535)
        return usage("expected --listen ADDRESS:PORT, got `" + listen + "`");
    std::string address = listen.substr(0, colon);
    // make_address takes an IPv6 address without its brackets.
    if (address.size() > 1 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
    boost::system::error_code ec;
    // Accepts numeric addresses only, so a host name such as "localhost" ends in usage.
    auto parsed = boost::asio::ip::make_address(address, ec);
    if (ec) return usage("invalid address `" + address + "`");
    // Plain HTTP belongs on loopback, behind the TLS proxy; listening on
    // another interface must be asked for.
    if (!parsed.is_loopback() && !allow_remote)
        return usage("refusing to serve plain HTTP on `" + address + "` without --allow-remote");

    try {
        boost::asio::io_context io;
        vendor::VendorServer server(io, config);
        unsigned short bound = server.listen(address, static_cast<unsigned short>(port));
        // Puts the brackets back for IPv6, to keep the address apart from the port in the printed
        // URL.
        std::string shown = parsed.is_v6() ? "[" + address + "]" : address;
        // Shows the port that listen() returned, since port 0 also passes the check above.
        // std::endl flushes, so a program reading this through a pipe gets the line at once.
        std::cout << "listening http://" << shown << ":" << bound << std::endl;
        boost::asio::signal_set signals(io, SIGINT, SIGTERM);
        // Stopping the context makes io.run() return, so SIGINT and SIGTERM end the program with
        // status 0.
        signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
        io.run();
    } catch (const std::exception& e) {
        std::cerr << "houndlog-vendor: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
