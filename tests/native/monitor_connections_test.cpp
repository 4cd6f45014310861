// What the monitor server keeps open and for whom: an answer to a request
// without the pairing key ends its connection, as every 404 and 405 does;
// the acting POSTs must come from the phone page itself; unpairing voids
// every key, cookie and connection given out before. And the admission that
// caps connections in all and per address, on its own.
#include <fstream>

#include "monitor_server/pairing_key.h"
#include "monitor_server/state.h"
#include "monitor_test_client.h"
#include "net/admission.h"

namespace hl::monitor_test {
namespace {

using Headers = std::vector<std::pair<http::field, std::string>>;

// Requests on one connection, one after another, as long as the server keeps it.
class KeptConnection {
public:
    explicit KeptConnection(std::uint16_t port) : port_(port), stream_(connect_to(io_, port)) {}

    Response send(http::verb method, const std::string& target, const Headers& headers = {}) {
        stream_.expires_after(std::chrono::seconds(10));
        http::request<http::string_body> req{method, target, 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        for (const auto& [field, value] : headers) req.set(field, value);
        req.prepare_payload();
        http::write(stream_, req);
        Response res;
        http::read(stream_, buffer_, res);
        return res;
    }

    // The server ended the connection: a read sees its end within 5 s.
    bool closed_by_server() {
        char byte;
        beast::error_code ec;
        stream_.expires_after(std::chrono::seconds(5));
        stream_.async_read_some(asio::buffer(&byte, 1), [&](beast::error_code e, std::size_t) { ec = e; });
        io_.restart();
        io_.run();
        return ec == asio::error::eof || ec == asio::error::connection_reset;
    }

private:
    std::uint16_t port_;
    asio::io_context io_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
};

std::string cookie_for(const std::string& key) { return std::string(monitor_server::kPairingCookie) + "=" + key; }

TEST(MonitorConnections, OnlyAPairedPhoneKeepsItsConnection) {
    MonitorBridge bridge;
    const std::uint16_t port = free_port();
    const std::string key = MonitorBridge::key_of(bridge.start("Rex", port));
    const Headers paired{{http::field::cookie, cookie_for(key)}};
    struct Case {
        const char* what;
        http::verb method;
        std::string target;
        Headers headers;
        http::status status;
        bool kept;
    } cases[] = {
        {"no key", http::verb::get, "/api/status", {}, http::status::unauthorized, false},
        {"a wrong key", http::verb::get, "/api/status?key=" + std::string(32, '0'), {}, http::status::unauthorized, false},
        {"an unknown path", http::verb::get, "/favicon.ico", {}, http::status::not_found, false},
        {"an unknown path with the key", http::verb::get, "/favicon.ico", paired, http::status::not_found, false},
        {"a wrong method with the key", http::verb::get, "/api/start", paired, http::status::method_not_allowed, false},
        {"the logo without the key", http::verb::get, "/houndlog-logo.png", {}, http::status::ok, false},
        {"the status with the cookie", http::verb::get, "/api/status", paired, http::status::ok, true},
        {"the page with the cookie", http::verb::get, "/", paired, http::status::ok, true},
        {"the logo with the cookie", http::verb::get, "/houndlog-logo.png", paired, http::status::ok, true},
    };
    for (const auto& c : cases) {
        KeptConnection connection(port);
        auto first = connection.send(c.method, c.target, c.headers);
        EXPECT_EQ(first.result(), c.status) << c.what;
        EXPECT_EQ(first.keep_alive(), c.kept) << c.what;
        if (c.kept) {
            EXPECT_EQ(connection.send(http::verb::get, "/api/status", paired).result(), http::status::ok) << c.what;
        } else {
            EXPECT_TRUE(connection.closed_by_server()) << c.what;
        }
    }
}

TEST(MonitorConnections, StartAndStopAreRefusedUnlessThePhonePageAsks) {
    MonitorBridge bridge;
    const std::uint16_t port = free_port();
    const std::string key = MonitorBridge::key_of(bridge.start("Rex", port));
    const std::string own = "http://127.0.0.1:" + std::to_string(port);
    // Another service on this machine's address is another origin but the
    // same site, and its pages' requests carry the pairing cookie too.
    const std::string same_host_other_port = "http://127.0.0.1:" + std::to_string(port == 65535 ? 1 : port + 1);
    struct Case {
        const char* what;
        std::optional<std::string> origin;
        std::optional<std::string> fetch_site;
        bool accepted;
    } cases[] = {
        {"a native client (no Origin, no Sec-Fetch-Site)", std::nullopt, std::nullopt, true},
        {"the phone page", own, "same-origin", true},
        {"the phone page in a browser without Sec-Fetch-Site", own, std::nullopt, true},
        {"another site", "http://evil.example", "cross-site", false},
        {"another site, no Sec-Fetch-Site", "http://evil.example", std::nullopt, false},
        {"another port of this host", same_host_other_port, "same-site", false},
        {"a same-site request that claims this origin", own, "same-site", false},
        {"an opaque origin", "null", "cross-site", false},
        {"Sec-Fetch-Site alone, cross-site", std::nullopt, "cross-site", false},
        {"Sec-Fetch-Site none (typed by the user)", std::nullopt, "none", false},
    };
    for (const char* path : {"/api/start", "/api/stop"}) {
        const char* check = std::string_view(path) == "/api/start" ? "check_remote_start_request" : "check_remote_stop_request";
        for (const auto& c : cases) {
            asio::io_context io;
            beast::tcp_stream stream(connect_to(io, port));
            stream.expires_after(std::chrono::seconds(10));
            http::request<http::string_body> req{http::verb::post, path, 11};
            req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
            req.set(http::field::cookie, cookie_for(key));
            if (c.origin) req.set(http::field::origin, *c.origin);
            if (c.fetch_site) req.set("Sec-Fetch-Site", *c.fetch_site);
            req.prepare_payload();
            http::write(stream, req);
            beast::flat_buffer buffer;
            Response res;
            http::read(stream, buffer, res);
            EXPECT_EQ(res.result(), c.accepted ? http::status::ok : http::status::forbidden) << path << ": " << c.what;
            EXPECT_EQ(bridge.call(check), c.accepted) << path << ": " << c.what;
        }
    }
}

TEST(MonitorConnections, UnpairingVoidsEveryKeyCookieAndConnectionGivenOut) {
    MonitorBridge bridge;
    const std::uint16_t port = free_port();
    const std::string old_key = MonitorBridge::key_of(bridge.start("Rex", port));
    WsClient watching(port, "/ws?key=" + old_key);
    KeptConnection kept(port);
    ASSERT_EQ(kept.send(http::verb::get, "/api/status", {{http::field::cookie, cookie_for(old_key)}}).result(), http::status::ok);

    const std::string url = bridge.call("unpair_monitor_phones").get<std::string>();
    const std::string new_key = MonitorBridge::key_of(url);
    EXPECT_NE(new_key, old_key);
    EXPECT_NE(url.find(":7743/?key="), std::string::npos) << url;
    EXPECT_EQ(MonitorBridge::key_of(bridge.call("get_monitor_url").get<std::string>()), new_key);
    std::string stored;
    std::ifstream(bridge.data_dir() / monitor_server::kPairingKeyFile) >> stored;
    EXPECT_EQ(stored, new_key) << "the new key holds after a restart too";

    EXPECT_TRUE(kept.closed_by_server()) << "open connections end";
    EXPECT_THROW(watching.read(), beast::system_error) << "open websockets end";
    EXPECT_EQ(get(port, "/api/status", {{http::field::cookie, cookie_for(old_key)}}).result(), http::status::unauthorized);
    EXPECT_EQ(get(port, "/api/status?key=" + old_key).result(), http::status::unauthorized);
    EXPECT_EQ(get(port, "/api/status", {{http::field::cookie, cookie_for(new_key)}}).result(), http::status::ok);
    WsClient paired_again(port, "/ws?key=" + new_key);
    bridge.call("set_session_active", {{"active", false}});
    auto ended = paired_again.read();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->data, monitor_server::kSessionEndedMessage);

    // With no server running the stored key is replaced all the same, so the
    // next start does not bring the old one back.
    bridge.call("stop_monitor_server");
    EXPECT_TRUE(bridge.call("unpair_monitor_phones").is_null());
    std::ifstream(bridge.data_dir() / monitor_server::kPairingKeyFile) >> stored;
    EXPECT_NE(stored, new_key);
    EXPECT_EQ(MonitorBridge::key_of(bridge.start("Rex", port)), stored);
}

TEST(MonitorConnections, UnpairingFailsWhenTheNewKeyCannotBeStored) {
    MonitorBridge bridge;
    const std::uint16_t port = free_port();
    const std::string key = MonitorBridge::key_of(bridge.start("Rex", port));
    // A folder where the key's temporary file would go: it cannot be created.
    const auto temp = bridge.data_dir() / (std::string(monitor_server::kPairingKeyFile) + ".tmp");
    std::filesystem::create_directory(temp);
    std::filesystem::create_directory(temp / "inside");
    auto o = bridge.outcome("unpair_monitor_phones");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.body.rfind("Failed to unpair the phones: cannot create " + temp.string() + ": ", 0), 0u) << o.body;
    EXPECT_EQ(get(port, "/api/status?key=" + key).result(), http::status::ok) << "the old key stays in force";
}

// A connection that only counts whether it was told to go.
struct Counted : net::Connection {
    int shut_calls = 0;
    void shut() override { ++shut_calls; }
};

TEST(Admission, CapsEachAddressAndMakesRoomByClosingTheOldestUntrusted) {
    auto admission = net::Admission::create({4, 2});
    std::vector<std::shared_ptr<Counted>> c;
    for (int i = 0; i < 8; ++i) c.push_back(std::make_shared<Counted>());
    auto shut = [&] {
        std::string out;
        for (auto& x : c) out += char('0' + x->shut_calls);
        return out;
    };

    auto a0 = admission->admit("10.0.0.1", c[0]);
    auto a1 = admission->admit("10.0.0.1", c[1]);
    ASSERT_TRUE(a0 && a1);
    EXPECT_EQ(admission->admit("10.0.0.1", c[2]), nullptr) << "the address holds its share";
    auto b = admission->admit("10.0.0.2", c[3]);
    auto d = admission->admit("10.0.0.3", c[4]);
    ASSERT_TRUE(b && d);
    EXPECT_EQ(admission->held(), 4u);
    a1->trust();

    // The total is reached: the oldest untrusted connection is closed for the newcomer.
    auto e = admission->admit("10.0.0.4", c[5]);
    ASSERT_TRUE(e);
    EXPECT_EQ(shut(), "10000000");
    EXPECT_EQ(admission->held(), 4u);
    // That also gave its address's place back; the next oldest untrusted one
    // makes room now, passing over the trusted connection.
    auto f = admission->admit("10.0.0.1", c[6]);
    ASSERT_TRUE(f);
    EXPECT_EQ(shut(), "10010000");
    // A closed connection's ticket goes when the connection ends, and counts no more.
    a0.reset();
    b.reset();
    EXPECT_EQ(admission->held(), 4u);

    // When every place is trusted, a newcomer is refused and nobody is closed.
    d->trust();
    e->trust();
    f->trust();
    EXPECT_EQ(admission->admit("10.0.0.5", c[7]), nullptr);
    EXPECT_EQ(shut(), "10010000");
    a1.reset();
    d.reset();
    e.reset();
    f.reset();
    EXPECT_EQ(admission->held(), 0u);
}

}  // namespace
}  // namespace hl::monitor_test
