// The monitor commands through the real dispatcher, and the server's routes,
// pairing and status answers over real loopback sockets.
#include <sys/stat.h>

#include <fstream>

#include "monitor_server/pairing_key.h"
#include "monitor_test_client.h"
#include "platform/assets.h"

namespace hl::monitor_test {
namespace {

// Checks the monitor server from both of its sides: the desktop side through bridge commands and
// the phone side through HTTP and websocket clients. A test builds a MonitorBridge on a temporary
// data directory, starts the server on a port from free_port and takes the pairing key out of the
// returned URL. What one side sets is then read on the other, such as a POST to /api/start that a
// later check command must report. The pattern below is shared by the URL checks; it captures the
// port as group 1 and the 32 hex digits of the key as group 2.
const std::regex kUrl(R"(^http://[^/:]+:(\d+)/\?key=([0-9a-f]{32})$)");

// Starts on a free port and then asks for the URL a second way. The start command answers with the
// port it was given, while get_monitor_url answers with 7743 whatever port is in use, so only the
// key can be compared between the two.
TEST(MonitorCommands, UrlBeforeAndAfterStartCarriesThePairingKey) {
    MonitorBridge bridge;
    EXPECT_TRUE(bridge.call("get_monitor_url").is_null());

    const std::uint16_t port = free_port();
    const std::string url = bridge.start("Rex", port);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(url, m, kUrl)) << url;
    EXPECT_EQ(m[1], std::to_string(port));
    const std::string key = m[2];

    // The URL of the desktop's QR code names the fixed port and the same key.
    const std::string later = bridge.call("get_monitor_url").get<std::string>();
    ASSERT_TRUE(std::regex_match(later, m, kUrl)) << later;
    EXPECT_EQ(m[1], "7743");
    EXPECT_EQ(m[2], key);

    // The key is kept in D, readable by the owner only.
    const auto key_file = bridge.data_dir() / monitor_server::kPairingKeyFile;
    struct stat st {};
    ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
    // The mask drops the file type bits that stat also reports in st_mode, leaving the
    // permissions. 0600 is read and write for the owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(key_file);
    std::string stored;
    std::getline(in, stored);
    EXPECT_EQ(stored, key);
}

// Each bridge lives in its own scope, so the first is destroyed before the second starts on the
// same directory. The shared_ptr held here keeps that directory alive in between; the key can
// therefore only have come from the file left there.
TEST(MonitorCommands, PairingKeySurvivesARestart) {
    auto dir = std::make_shared<test::TempDir>();
    std::string first, second;
    {
        MonitorBridge bridge(dir);
        first = MonitorBridge::key_of(bridge.start("Rex", free_port()));
    }
    {
        MonitorBridge bridge(dir);
        second = MonitorBridge::key_of(bridge.start("Rex", free_port()));
    }
    EXPECT_EQ(first, second);
    MonitorBridge other;  // another data directory, another key
    EXPECT_NE(MonitorBridge::key_of(other.start("Rex", free_port())), first);
}

// A start while a server is running succeeds but changes nothing about that server. Its URL
// carries the new port with the old key, yet the status and the page on the first port still say
// Rex.
TEST(MonitorCommands, SecondStartKeepsTheFirstNameAndPort) {
    MonitorBridge bridge;
    const std::uint16_t port = free_port();
    const std::string key = MonitorBridge::key_of(bridge.start("Rex", port));
    const std::uint16_t other_port = free_port();
    const std::string again = bridge.start("Bella", other_port);
    EXPECT_NE(again.find(":" + std::to_string(other_port) + "/?key=" + key), std::string::npos) << again;

    // The status route answers directly when the key is in the query. The page at "/" would answer
    // such a request with a redirect, so the next request sends the key as a cookie instead.
    auto status = get(port, "/api/status?key=" + key);
    EXPECT_EQ(status.body(), R"({"active":false,"petName":"Rex"})");
    auto page = get(port, "/", {{http::field::cookie, std::string(monitor_server::kPairingCookie) + "=" + key}});
    EXPECT_NE(page.body().find("Rex's HoundLog"), std::string::npos);
    EXPECT_EQ(page.body().find("Bella"), std::string::npos);
    // Nothing listens on the second port.
    asio::io_context io;
    // connect_to throws when the connection is refused, so the throw is the proof that the second
    // start opened no listener.
    EXPECT_THROW(connect_to(io, other_port), boost::system::system_error);
}

// Runs the commands with no server started. They must succeed rather than report an error, because
// the desktop may call them at any time: the two request checks answer false and the others null.
TEST(MonitorCommands, EmptySlotAnswersQuietly) {
    MonitorBridge bridge;
    struct Case {
        const char* cmd;
        json args;
        json expected;
    } cases[] = {
        {"stop_monitor_server", json::object(), nullptr},
        {"get_monitor_url", json::object(), nullptr},
        {"set_session_active", {{"active", false}}, nullptr},
        {"check_remote_start_request", json::object(), false},
        {"check_remote_stop_request", json::object(), false},
        {"push_video_frame", {{"data", {255, 216, 255}}}, nullptr},
        {"push_audio_chunk", {{"data", {0, 0, 128, 63}}}, nullptr},
        {"push_monitor_stats", {{"statsJson", "{\"timer\":\"0:01\"}"}}, nullptr},
    };
    // call throws when a command fails, so this line checks for success as well as for the value.
    for (const auto& c : cases) EXPECT_EQ(bridge.call(c.cmd, c.args), c.expected) << c.cmd;
}

TEST(MonitorCommands, UndecodableArgumentsAreRefusedByTheBridge) {
    MonitorBridge bridge;
    auto missing = bridge.outcome("start_monitor_server", {{"port", 7743}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.body,
              "invalid args `petName` for command `start_monitor_server`: command start_monitor_server missing required key petName");
    // 70000 does not fit a port number, whose largest value is 65535, so it must be refused and
    // not wrapped to 4464.
    auto too_big = bridge.outcome("start_monitor_server", {{"petName", "Rex"}, {"port", 70000}});
    EXPECT_FALSE(too_big.ok);
    // rfind with position 0 tests for a prefix only. The text after the colon is left open, while
    // the missing key above is compared in full.
    EXPECT_EQ(too_big.body.rfind("invalid args `port` for command `start_monitor_server`: ", 0), 0u) << too_big.body;
    EXPECT_TRUE(bridge.call("get_monitor_url").is_null()) << "a refused start must not fill the slot";
}

// Covers the two flags that phones set by POST and the desktop polls. Reading a flag clears it, so
// a second check without a new request answers false.
TEST(MonitorCommands, RemoteRequestFlagsAreReadAndClearedIndependently) {
    MonitorBridge bridge;
    const std::uint16_t port = free_port();
    const std::string key = MonitorBridge::key_of(bridge.start("Rex", port));
    // The key goes in the query, and the answer is the same whether or not the flag was already
    // set, so a repeated tap on the phone looks like a success too.
    auto post = [&](const std::string& path) {
        auto res = request(port, http::verb::post, path + "?key=" + key);
        EXPECT_EQ(res.result(), http::status::ok);
        EXPECT_EQ(res[http::field::content_type], "application/json");
        EXPECT_EQ(res.body(), R"({"ok":true})");
    };

    // Requests do not add up, and each reaches exactly one check.
    post("/api/start");
    post("/api/start");
    EXPECT_EQ(bridge.call("check_remote_start_request"), true);
    EXPECT_EQ(bridge.call("check_remote_start_request"), false);

    // Neither check touches the other's pending request; session changes neither.
    post("/api/start");
    post("/api/stop");
    bridge.call("set_session_active", {{"active", true}});
    bridge.call("set_session_active", {{"active", false}});
    EXPECT_EQ(bridge.call("check_remote_stop_request"), true);
    EXPECT_EQ(bridge.call("check_remote_stop_request"), false);
    EXPECT_EQ(bridge.call("check_remote_start_request"), true);
    EXPECT_EQ(bridge.call("check_remote_start_request"), false);
}

TEST(MonitorServer, StatusFollowsTheSessionFlag) {
    MonitorBridge bridge;
    const std::uint16_t port = free_port();
    // The quotes in the name must come back escaped in the JSON, while the angle brackets stay as
    // they are. A name pasted into the body without escaping would break the string at the first
    // quote.
    const std::string key = MonitorBridge::key_of(bridge.start("Rex \"the\" <dog>", port));
    // Reads the status over a new connection on each call, so a change made by set_session_active
    // must show in the very next answer. The body is compared as a whole, which also fixes the
    // order of the fields.
    auto status = [&] {
        auto res = get(port, "/api/status?key=" + key);
        EXPECT_EQ(res.result(), http::status::ok);
        EXPECT_EQ(res[http::field::content_type], "application/json");
        return res.body();
    };
    EXPECT_EQ(status(), R"({"active":false,"petName":"Rex \"the\" <dog>"})");
    bridge.call("set_session_active", {{"active", true}});
    EXPECT_EQ(status(), R"({"active":true,"petName":"Rex \"the\" <dog>"})");
    bridge.call("set_session_active", {{"active", false}});
    EXPECT_EQ(status(), R"({"active":false,"petName":"Rex \"the\" <dog>"})");
}

// No request here carries a key, so an answer of 401 would mean that the pairing check ran first.
// The expected order is path, then method, then key: an unknown path gives 404 and a known path
// with the wrong method gives 405. Paths must match exactly, as "/api/status/" with its final
// slash is unknown.
TEST(MonitorServer, UnknownPathsAndWrongMethodsAreAnsweredBeforeThePairingCheck) {
    MonitorBridge bridge;
    const std::uint16_t port = free_port();
    bridge.start("Rex", port);
    struct Case {
        http::verb method;
        const char* target;
        http::status expected;
    } cases[] = {
        {http::verb::get, "/nope", http::status::not_found},
        {http::verb::get, "/api/status/", http::status::not_found},
        {http::verb::get, "/index.html", http::status::not_found},
        {http::verb::post, "/api", http::status::not_found},
        {http::verb::get, "/api/start", http::status::method_not_allowed},
        {http::verb::get, "/api/stop", http::status::method_not_allowed},
        {http::verb::post, "/", http::status::method_not_allowed},
        {http::verb::post, "/api/status", http::status::method_not_allowed},
        {http::verb::delete_, "/stream", http::status::method_not_allowed},
        {http::verb::put, "/houndlog-logo.png", http::status::method_not_allowed},
    };
    for (const auto& c : cases) {
        auto res = request(port, c.method, c.target);
        EXPECT_EQ(res.result(), c.expected) << http::to_string(c.method) << " " << c.target;
        // Only the 404 answers are held to an empty body; the body of a 405 is left open.
        if (c.expected == http::status::not_found) {
            EXPECT_TRUE(res.body().empty()) << c.target;
        }
    }
    // A GET to a request endpoint sets no flag.
    EXPECT_EQ(bridge.call("check_remote_start_request"), false);
}

// Tries each protected route without a key, with a wrong one and with half of the right one, then
// follows the pairing from the query key to the cookie. The refused POSTs come before any accepted
// one, so the flag checks between them can show that a refusal has no effect.
TEST(MonitorServer, EveryRouteButTheLogoAsksForThePairingKey) {
    MonitorBridge bridge;
    const std::uint16_t port = free_port();
    const std::string key = MonitorBridge::key_of(bridge.start("Rex", port));
    // Builds a key of the right length that can't equal the real one, as the last digit always
    // differs: a key ending in 1 is met by a final 2, and any other ending by a final 1.
    const std::string wrong_key = std::string(31, '0') + (key.back() == '1' ? "2" : "1");
    const std::string cookie = std::string(monitor_server::kPairingCookie) + "=" + key;

    struct Case {
        http::verb method;
        const char* path;
    } routes[] = {
        {http::verb::get, "/"},          {http::verb::get, "/api/status"}, {http::verb::post, "/api/start"},
        {http::verb::post, "/api/stop"}, {http::verb::get, "/stream"},     {http::verb::get, "/ws"},
    };
    for (const auto& r : routes) {
        // The third target carries the first 16 of the 32 digits, so a comparison that stops at
        // the shorter length would let it through.
        for (const std::string& target : {std::string(r.path), std::string(r.path) + "?key=" + wrong_key,
                                          std::string(r.path) + "?key=" + key.substr(0, 16)}) {
            auto res = request(port, r.method, target);
            EXPECT_EQ(res.result(), http::status::unauthorized) << target;
            EXPECT_EQ(res[http::field::content_type], "text/html; charset=utf-8");
            EXPECT_NE(res.body().find("Scan the QR code in the HoundLog desktop app"), std::string::npos);
            EXPECT_EQ(std::count(res.body().begin(), res.body().end(), '\n'), 1) << "one line";
        }
        // A cookie with the wrong key does not open it either.
        auto res = request(port, r.method, r.path,
                           {{http::field::cookie, std::string(monitor_server::kPairingCookie) + "=" + wrong_key}});
        EXPECT_EQ(res.result(), http::status::unauthorized) << r.path;
    }
    EXPECT_EQ(bridge.call("check_remote_start_request"), false) << "a refused POST sets nothing";
    EXPECT_EQ(bridge.call("check_remote_stop_request"), false);

    // The key in the query pairs the browser with a cookie and sends it on to
    // "/", so the key leaves the address bar.
    auto pairing = get(port, "/?key=" + key);
    EXPECT_EQ(pairing.result(), http::status::see_other);
    EXPECT_EQ(pairing[http::field::location], "/");
    EXPECT_TRUE(pairing.body().empty());
    EXPECT_EQ(pairing["Referrer-Policy"], "no-referrer");
    const std::string set_cookie(pairing[http::field::set_cookie]);
    // The semicolon in the prefix makes sure that the cookie's value ends right after the key and
    // that the attributes follow it.
    EXPECT_EQ(set_cookie.rfind(cookie + ";", 0), 0u) << set_cookie;
    EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(set_cookie.find("Path=/"), std::string::npos);

    // The cookie alone opens the page and the API, among other cookies. The
    // page may run only its own script and style, and is never framed.
    const std::string jar = "theme=dark; " + cookie + "; other=1";
    auto page = get(port, "/", {{http::field::cookie, jar}});
    EXPECT_EQ(page.result(), http::status::ok);
    EXPECT_EQ(page[http::field::content_type], "text/html; charset=utf-8");
    // A browser that is already paired gets the page without a new cookie.
    EXPECT_TRUE(page[http::field::set_cookie].empty());
    const std::string csp(page["Content-Security-Policy"]);
    // The script and style directives are matched up to "sha256-" only, so the hashes may change
    // with the page without touching this test.
    for (const char* directive : {"default-src 'none'", "script-src 'sha256-", "style-src 'sha256-", "object-src 'none'",
                                  "base-uri 'none'", "form-action 'none'", "frame-ancestors 'none'"})
        EXPECT_NE(csp.find(directive), std::string::npos) << directive << " in " << csp;
    EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos) << csp;
    EXPECT_EQ(page["X-Frame-Options"], "DENY");
    EXPECT_EQ(page["Referrer-Policy"], "no-referrer");
    auto status = get(port, "/api/status", {{http::field::cookie, jar}});
    EXPECT_EQ(status.result(), http::status::ok);
    EXPECT_EQ(status.body(), R"({"active":false,"petName":"Rex"})");
    EXPECT_EQ(request(port, http::verb::post, "/api/start", {{http::field::cookie, jar}}).result(), http::status::ok);
    EXPECT_EQ(bridge.call("check_remote_start_request"), true);

    // The logo needs no key.
    auto logo = get(port, "/houndlog-logo.png");
    EXPECT_EQ(logo.result(), http::status::ok);
    EXPECT_EQ(logo[http::field::content_type], "image/png");
    EXPECT_EQ(logo[http::field::cache_control], "public, max-age=86400");
    const platform::Asset* asset = platform::find_asset("/houndlog-logo.png");
    ASSERT_NE(asset, nullptr);
    // Compares with the asset table the bridge took its logo from, so the bytes must arrive
    // unchanged. The next check looks for the PNG signature, which shows that the asset is itself
    // a PNG.
    EXPECT_EQ(logo.body(), std::string(asset->bytes));
    EXPECT_EQ(logo.body().substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// Browsers let a page open a websocket to another site and name the page's origin in the Origin
// header. The server accepts its own origin, or none at all as from clients that are not browsers.
// The correct key is sent each time, so the origin alone decides.
TEST(MonitorServer, WebsocketFromAnotherSiteIsRefused) {
    MonitorBridge bridge;
    const std::uint16_t port = free_port();
    const std::string key = MonitorBridge::key_of(bridge.start("Rex", port));
    const std::string own = "http://127.0.0.1:" + std::to_string(port);
    // The refused origins include the server's own followed by ".evil.example", which a prefix
    // comparison would accept, and the same host and port under https, which differs only in the
    // scheme.
    struct Case {
        std::optional<std::string> origin;
        bool accepted;
    } cases[] = {
        {std::nullopt, true},
        {own, true},
        {"http://evil.example", false},
        {"http://127.0.0.1:" + std::to_string(port) + ".evil.example", false},
        {"https://127.0.0.1:" + std::to_string(port), false},
        {"null", false},
    };
    for (const auto& c : cases) {
        bool accepted = true;
        try {
            // The constructor performs the handshake and throws when the server declines it, so
            // reaching the end of the block counts as accepted.
            WsClient client(port, "/ws?key=" + key, 0, c.origin);
        } catch (const beast::system_error&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << c.origin.value_or("(none)");
    }
    // The refusal is a plain 403 before any upgrade.
    auto res = get(port, "/ws?key=" + key,
                   {{http::field::origin, "http://evil.example"}, {http::field::upgrade, "websocket"},
                    {http::field::connection, "Upgrade"}, {http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ=="},
                    {http::field::sec_websocket_version, "13"}});
    EXPECT_EQ(res.result(), http::status::forbidden);

    // A GET /ws that is no websocket upgrade gets a client error.
    auto plain = get(port, "/ws?key=" + key);
    // Any status from 400 to 499 passes here; the exact code is left open.
    EXPECT_GE(plain.result_int(), 400);
    EXPECT_LT(plain.result_int(), 500);
}

// Opens a websocket and sets the session flag before stopping, so that there is a live connection
// to end and a true flag that must not carry over to the next start.
TEST(MonitorServer, StopClosesTheListenerSoALaterStartBindsAgain) {
    MonitorBridge bridge;
    const std::uint16_t port = free_port();
    const std::string key = MonitorBridge::key_of(bridge.start("Rex", port));
    WsClient client(port, "/ws?key=" + key);
    bridge.call("set_session_active", {{"active", true}});

    EXPECT_TRUE(bridge.call("stop_monitor_server").is_null());
    EXPECT_TRUE(bridge.call("get_monitor_url").is_null());
    asio::io_context io;
    // The connection is tried as soon as the command has returned, so the listener must be closed
    // by the time stop answers and not some time later.
    EXPECT_THROW(connect_to(io, port), boost::system::system_error) << "the listener is closed";
    // A websocket left open but silent would make read return nullopt after its deadline instead
    // of throwing, and the check would fail.
    EXPECT_THROW(client.read(), beast::system_error) << "open websockets end with the server";

    // A fresh state on the same port: the new name, the flag back to false,
    // the same pairing key.
    EXPECT_EQ(MonitorBridge::key_of(bridge.start("Bella", port)), key);
    EXPECT_EQ(get(port, "/api/status?key=" + key).body(), R"({"active":false,"petName":"Bella"})");
}

TEST(MonitorServer, PortInUseFailsTheStartAndNoUrlIsGivenOut) {
    asio::io_context io;
    // Port 0 lets the system choose a free port, which the acceptor then holds on all addresses,
    // the same ones the server tries to bind.
    tcp::acceptor holder(io, tcp::endpoint(asio::ip::address_v4::any(), 0));
    const std::uint16_t port = holder.local_endpoint().port();
    const std::string failure = "Failed to bind to 0.0.0.0:" + std::to_string(port) + ": Address already in use";

    // Whoever holds the port would receive the key from every phone that
    // opened the URL, so none is shown.
    MonitorBridge bridge;
    // Capture wraps only the refused start, so the comparison below covers everything that start
    // wrote to stderr: one line, with nothing before or after it.
    testing::internal::CaptureStderr();
    auto refused = bridge.outcome("start_monitor_server", {{"petName", "Rex"}, {"port", port}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body, failure);
    EXPECT_EQ(err, "Monitor server error: " + failure + "\n");
    std::string stored;
    // The failed start has already written its key to the file. The successful start further down
    // must give the same key, so a failed bind does not cost phones their pairing.
    std::ifstream(bridge.data_dir() / monitor_server::kPairingKeyFile) >> stored;
    EXPECT_EQ(err.find(stored), std::string::npos) << "the key is never logged";
    EXPECT_TRUE(bridge.call("get_monitor_url").is_null());
    EXPECT_EQ(bridge.call("check_remote_start_request"), false);

    // Once the port is free, the next start binds it.
    holder.close();
    const std::string url = bridge.start("Rex", port);
    EXPECT_TRUE(std::regex_match(url, kUrl)) << url;
    EXPECT_EQ(MonitorBridge::key_of(url), stored);
    EXPECT_EQ(get(port, "/api/status?key=" + stored).body(), R"({"active":false,"petName":"Rex"})");
}

}  // namespace
}  // namespace hl::monitor_test
