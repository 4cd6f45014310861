// The vendor service on a real loopback socket with its own SQLite file and
// release folder in a fresh temporary directory per test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sqlite3.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <thread>

#include "server.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. That question sits
// in an #if of its own because a preprocessor without __has_feature could not parse it on the
// #elif line. The macro decides whether the descriptor test is skipped.
#define HL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HL_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using nlohmann::json;

// What a test keeps of a response once the connection and the parser are gone.
struct Answer {
    int status = 0;
    std::string body;
    http::fields headers;
};

// One request to send. Tests fill it by position (method, target, body, content type, forwarded
// address), so reordering the members changes what those lists mean. An empty content_type or
// forwarded_for leaves that header out altogether.
struct Call {
    http::verb method = http::verb::post;
    std::string target;
    std::string body;
    std::string content_type = "application/json";
    std::string forwarded_for;
};

// The server runs its handlers on thread_, while the test body talks to it from the main thread
// through blocking sockets. A test may call start() again with another configuration: the server
// is replaced but the folder, and so the database, stays.
class VendorService : public ::testing::Test {
protected:
    void SetUp() override { start({}); }

    // Both paths in the passed configuration are overwritten, so callers set only limits and
    // flags. Stopping first makes this a restart when a server is already running.
    void start(vendor::ServiceConfig config) {
        stop();
        if (dir_.empty()) {
            char tmpl[] = "/tmp/vendor-test-XXXXXX";
            // mkdtemp writes the chosen name over the X's, which is why the template is a writable
            // array and not a pointer to a literal.
            dir_ = ::mkdtemp(tmpl);
            fs::create_directories(dir_ / "releases");
        }
        config.database = dir_ / "vendor.db";
        config.releases_dir = dir_ / "releases";
        io_ = std::make_unique<asio::io_context>();
        server_ = std::make_unique<vendor::VendorServer>(*io_, config);
        // Port 0 lets the kernel pick a free port, so tests running side by side do not collide,
        // and a restart may land on a different one. Listening comes before the thread starts
        // because run() returns as soon as the context has no work, and no work guard is held
        // here.
        port_ = server_->listen("127.0.0.1", 0);
        thread_ = std::thread([io = io_.get()] { io->run(); });
    }

    // Does nothing without a server, so start() and TearDown() can call it freely. The join must
    // come before the resets, since the thread may still be inside a handler, and the server goes
    // before the context it was built on.
    void stop() {
        if (!server_) return;
        server_->stop();
        io_->stop();
        thread_.join();
        server_.reset();
        io_.reset();
    }

    void TearDown() override {
        stop();
        // Removed only after stop(), so the service is no longer working in the folder.
        fs::remove_all(dir_);
    }

    // Opens a new connection for every request and blocks until the whole answer is in. A socket
    // or parse error throws, which fails the test. The 11 is HTTP/1.1.
    Answer call(const Call& c) {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), port_});
        http::request<http::string_body> req{c.method, c.target, 11};
        req.set(http::field::host, "127.0.0.1");
        if (!c.content_type.empty()) req.set(http::field::content_type, c.content_type);
        if (!c.forwarded_for.empty()) req.set("X-Forwarded-For", c.forwarded_for);
        req.body() = c.body;
        // Sets Content-Length from the body, so it has to follow the assignment above.
        req.prepare_payload();
        http::write(socket, req);
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // 64 << 20 is 67,108,864 bytes (64 MiB). A body over the parser's limit makes the read
        // throw, so this must stay above the largest release file a test serves.
        parser.body_limit(64 << 20);
        http::read(socket, buffer, parser);
        auto res = parser.release();
        Answer a{static_cast<int>(res.result_int()), res.body(), {}};
        // set() replaces an earlier field of the same name, so of a repeated header only the last
        // value is kept.
        for (const auto& f : res) a.headers.set(f.name_string(), f.value());
        return a;
    }

    Answer post(const std::string& target, const json& body) { return call({http::verb::post, target, body.dump()}); }

    // Rows of `sql` as JSON objects, read from the service's database file.
    json rows(const std::string& sql) {
        sqlite3* db = nullptr;
        // A second, read-only connection: the service keeps its own open, and a check cannot
        // change what it inspects. SQL that does not compile gives an empty array, just as a query
        // without rows does.
        sqlite3_open_v2((dir_ / "vendor.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        json out = json::array();
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                json row;
                for (int i = 0; i < sqlite3_column_count(s); ++i) {
                    // SQLite converts the value to text, so numbers arrive as strings: an id of 1
                    // reads as "1". A NULL column gives a null pointer and becomes JSON null,
                    // which keeps it apart from an empty string. The text is copied because the
                    // next step invalidates the pointer.
                    auto* text = sqlite3_column_text(s, i);
                    row[sqlite3_column_name(s, i)] = text ? json(reinterpret_cast<const char*>(text)) : json(nullptr);
                }
                out.push_back(row);
            }
        }
        // The statement goes first, since sqlite3_close refuses to close a connection that still
        // has one.
        sqlite3_finalize(s);
        sqlite3_close(db);
        return out;
    }

    // The temporary stream closes at the end of the statement, so the file is complete when this
    // returns.
    void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

    // Empty until the first start(); kept across restarts.
    fs::path dir_;
    unsigned short port_ = 0;
    // Declared before server_ so that it is destroyed after it. A thread still joinable at
    // destruction would end the process, so stop() must have run by then.
    std::unique_ptr<asio::io_context> io_;
    std::unique_ptr<vendor::VendorServer> server_;
    std::thread thread_;
};

// The smallest launch report the service accepts. Tests copy it and change the copy.
const json kLaunch = {{"event", "launch"}, {"app_version", "1.0.0"}, {"os", "linux"}, {"arch", "x86_64"}};
// Accepted as it stands, and also without its email, the one member a test removes and still
// expects a 201.
const json kFeedback = {{"category", "bug"}, {"description", "The reel has no sound"}, {"email", "sam@example.org"},
                        {"version", "1.0.0"}, {"os", "Linux"}};

TEST_F(VendorService, StoresValidReportsAndFeedback) {
    json crash = kLaunch;
    crash["event"] = "crash";
    // 500 characters is the longest error accepted; the refusal test sends 501.
    crash["metadata"] = {{"error", std::string(500, 'e')}, {"stack", "at draw (app.js:1:2)"}};
    json crash_no_stack = crash;
    // An empty error is allowed and the stack may be left out.
    crash_no_stack["metadata"] = {{"error", ""}};
    json feedback_no_email = kFeedback;
    feedback_no_email.erase("email");
    feedback_no_email["category"] = "general";

    for (const json& body : {kLaunch, crash, crash_no_stack}) {
        auto a = post("/api/telemetry", body);
        EXPECT_EQ(a.status, 201) << a.body;
        EXPECT_EQ(a.headers[http::field::access_control_allow_origin], "*");
    }
    for (const json& body : {kFeedback, feedback_no_email}) EXPECT_EQ(post("/api/feedback", body).status, 201);
    // A charset parameter is still JSON.
    EXPECT_EQ(call({http::verb::post, "/api/telemetry", kLaunch.dump(), "application/json; charset=UTF-8"}).status, 201);

    json t = rows("SELECT * FROM telemetry ORDER BY id");
    // Three reports from the loop and one with the charset parameter. An ASSERT, because the rows
    // are indexed below.
    ASSERT_EQ(t.size(), 4u);
    // Anonymous: nothing about the sender beyond what the report says.
    EXPECT_EQ(t[0].size(), 8u) << t[0].dump();
    EXPECT_EQ(t[0].dump().find("127.0.0.1"), std::string::npos);
    t = rows("SELECT event, app_version, os, arch, error, stack FROM telemetry ORDER BY id");
    EXPECT_EQ(t[0], (json{{"event", "launch"}, {"app_version", "1.0.0"}, {"os", "linux"},
                          {"arch", "x86_64"}, {"error", nullptr}, {"stack", nullptr}}));
    EXPECT_EQ(t[1]["error"], std::string(500, 'e'));
    EXPECT_EQ(t[1]["stack"], "at draw (app.js:1:2)");
    // An empty text is stored as such, while the missing stack becomes NULL.
    EXPECT_EQ(t[2]["error"], "");
    EXPECT_EQ(t[2]["stack"], nullptr);

    json f = rows("SELECT category, description, email, version, os FROM feedback ORDER BY id");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], (json{{"category", "bug"}, {"description", "The reel has no sound"}, {"email", "sam@example.org"},
                          {"version", "1.0.0"}, {"os", "Linux"}}));
    EXPECT_EQ(f[1]["email"], nullptr);
}

TEST_F(VendorService, RefusesBadRequestsAndStoresNothing) {
    // Takes the JSON by value, so the shared constants stay as they are, and returns the text
    // ready to send.
    auto with = [](json body, const std::string& key, json value) {
        body[key] = std::move(value);
        return body.dump();
    };
    auto without = [](json body, const std::string& key) {
        body.erase(key);
        return body.dump();
    };
    // Has no metadata yet, so it is refused as it stands; the metadata rows add their own.
    json crash = kLaunch;
    crash["event"] = "crash";
    const std::string T = "/api/telemetry", F = "/api/feedback";
    struct Case {
        const char* what;
        Call call;
        int status;
    };
    // The length rows go one past what is allowed, 501 and 2001. The oversize row sends 70 * 1024
    // = 71,680 characters of description and expects 413, not the 400 of a bad field, so the size
    // of the body decides it.
    const Case cases[] = {
        {"malformed JSON", {http::verb::post, T, "{\"event\":\"launch\","}, 400},
        {"not an object", {http::verb::post, F, "[1,2]"}, 400},
        {"empty body", {http::verb::post, T, ""}, 400},
        {"event of the wrong type", {http::verb::post, T, with(kLaunch, "event", 1)}, 400},
        {"unknown event", {http::verb::post, T, with(kLaunch, "event", "install")}, 400},
        {"version of the wrong type", {http::verb::post, T, with(kLaunch, "app_version", json::array())}, 400},
        {"missing arch", {http::verb::post, T, without(kLaunch, "arch")}, 400},
        {"unexpected member", {http::verb::post, T, with(kLaunch, "user", "sam")}, 400},
        {"launch with metadata", {http::verb::post, T, with(kLaunch, "metadata", {{"error", "x"}})}, 400},
        {"crash without metadata", {http::verb::post, T, crash.dump()}, 400},
        {"metadata not an object", {http::verb::post, T, with(crash, "metadata", "boom")}, 400},
        {"error over 500", {http::verb::post, T, with(crash, "metadata", {{"error", std::string(501, 'e')}})}, 400},
        {"stack over 2000",
         {http::verb::post, T, with(crash, "metadata", {{"error", "x"}, {"stack", std::string(2001, 's')}})},
         400},
        {"stack of the wrong type", {http::verb::post, T, with(crash, "metadata", {{"error", "x"}, {"stack", 3}})}, 400},
        {"blank description", {http::verb::post, F, with(kFeedback, "description", "  \n ")}, 400},
        {"unknown category", {http::verb::post, F, with(kFeedback, "category", "praise")}, 400},
        {"email not an address", {http::verb::post, F, with(kFeedback, "email", "sam at home")}, 400},
        {"email of the wrong type", {http::verb::post, F, with(kFeedback, "email", 42)}, 400},
        {"missing version", {http::verb::post, F, without(kFeedback, "version")}, 400},
        {"not JSON content", {http::verb::post, T, kLaunch.dump(), "text/plain"}, 415},
        {"no content type", {http::verb::post, F, kFeedback.dump(), ""}, 415},
        {"GET on telemetry", {http::verb::get, T, ""}, 405},
        {"PUT on feedback", {http::verb::put, F, kFeedback.dump()}, 405},
        {"oversize body", {http::verb::post, F, with(kFeedback, "description", std::string(70 * 1024, 'd'))}, 413},
        {"unknown path", {http::verb::post, "/api/telemetry/extra", kLaunch.dump()}, 404},
    };
    for (const auto& c : cases) {
        auto a = call(c.call);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
        // With exceptions off, a body that is not JSON gives a discarded value, which fails the
        // check below with the case's name instead of ending the loop by a throw.
        json body = json::parse(a.body, nullptr, false);
        EXPECT_TRUE(body.is_object() && body["error"].is_string()) << c.what << ": " << a.body;
        // Refusals need the header too, or a browser would hide the error text from the page.
        EXPECT_EQ(a.headers[http::field::access_control_allow_origin], "*") << c.what;
    }
    // A 405 has to name the methods that would work.
    EXPECT_EQ(call({http::verb::get, T, ""}).headers[http::field::allow], "POST, OPTIONS");
    EXPECT_EQ(rows("SELECT id FROM telemetry").size(), 0u);
    EXPECT_EQ(rows("SELECT id FROM feedback").size(), 0u);
}

TEST_F(VendorService, AnswersTheBrowsersPreflight) {
    // The last empty string drops the content type: a preflight carries no body, and must not meet
    // the 415 that a post without one gets.
    auto a = call({http::verb::options, "/api/feedback", "", ""});
    EXPECT_EQ(a.status, 204);
    EXPECT_EQ(a.headers[http::field::access_control_allow_origin], "*");
    EXPECT_EQ(a.headers[http::field::access_control_allow_methods], "POST, OPTIONS");
    EXPECT_EQ(a.headers[http::field::access_control_allow_headers], "Content-Type");
    EXPECT_EQ(rows("SELECT id FROM feedback").size(), 0u);
}

TEST_F(VendorService, LimitsEachClientsPostsWith429) {
    // Three posts per client. Trusting the forwarded header lets one loopback machine play several
    // clients.
    vendor::ServiceConfig config;
    config.rate_limit = 3;
    config.trust_forwarded_for = true;
    start(config);
    auto from = [&](const std::string& client, const std::string& path, const json& body) {
        return call({http::verb::post, path, body.dump(), "application/json", client});
    };
    // Both paths draw on the same allowance: one report, one feedback and one refused body use up
    // the three, so the fourth post gets 429.
    EXPECT_EQ(from("10.0.0.1", "/api/telemetry", kLaunch).status, 201);
    EXPECT_EQ(from("10.0.0.1", "/api/feedback", kFeedback).status, 201);
    // Refused bodies count too: a flood of junk is limited like any other.
    EXPECT_EQ(call({http::verb::post, "/api/telemetry", "junk", "application/json", "10.0.0.1"}).status, 400);
    auto limited = from("10.0.0.1", "/api/telemetry", kLaunch);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.headers[http::field::retry_after], "60");
    // The proxy appends the address it saw; what the client claimed before it is ignored.
    EXPECT_EQ(from("10.0.0.9, 10.0.0.1", "/api/feedback", kFeedback).status, 429);
    EXPECT_EQ(from("10.0.0.1, 10.0.0.2", "/api/telemetry", kLaunch).status, 201);

    // One report from each of the two clients, and one feedback. The posts answered with 429 left
    // no row.
    EXPECT_EQ(rows("SELECT id FROM telemetry").size(), 2u);
    EXPECT_EQ(rows("SELECT id FROM feedback").size(), 1u);
}

TEST_F(VendorService, CountsIPv6ClientsBySlash64AndCapsEveryoneTogether) {
    vendor::ServiceConfig config;
    config.rate_limit = 2;
    config.overall_rate_limit = 5;
    config.trust_forwarded_for = true;
    start(config);
    auto from = [&](const std::string& client) {
        return call({http::verb::post, "/api/telemetry", kLaunch.dump(), "application/json", client});
    };
    EXPECT_EQ(from("2001:db8:5:6::1").status, 201);
    EXPECT_EQ(from("2001:db8:5:6::2").status, 201);
    // The first four groups match those above, and they are the 64 bits that count as one client.
    // Its two posts are used up.
    EXPECT_EQ(from("2001:db8:5:6:1234::9").status, 429) << "another address of the same /64";
    // Many clients together stop at the overall bucket; the database gains no more.
    int stored = 0, limited = 0;
    // Twenty clients with one post each: none reaches its own limit of 2, so only the overall
    // limit can refuse them.
    for (int i = 0; i < 20; ++i) {
        int status = from("198.51.100." + std::to_string(i)).status;
        stored += status == 201;
        limited += status == 429;
    }
    // Two of the overall five went to the IPv6 client, which leaves 3, and 20 - 3 = 17 are
    // refused. The post refused by the client's own limit did not draw on the overall one, or only
    // 2 would fit.
    EXPECT_EQ(stored, 3);
    EXPECT_EQ(limited, 17);
    EXPECT_EQ(rows("SELECT id FROM telemetry").size(), 5u);
    // A client not seen before is refused as well, with the same waiting time.
    auto refused = from("203.0.113.1");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.headers[http::field::retry_after], "60");
}

// User and system time of the whole process, all threads together, so a spinning server thread
// shows up although the test's thread sleeps.
double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Out of descriptors, an accept fails again at once while the connection
// waits in the backlog: the loop waits between tries instead of spinning, and
// serves the connection once a descriptor is free.
TEST_F(VendorService, WaitsWhileOutOfDescriptorsAndServesAfterwards) {
#ifdef HL_ADDRESS_SANITIZER
    // AddressSanitizer's runtime opens files of its own (its reports read
    // /proc/self/maps); starving the process of descriptors starves it too.
    GTEST_SKIP() << "out of descriptors on purpose: not under AddressSanitizer";
#endif
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    // The client's context and socket take their descriptors now, because connect() further down
    // runs when none can be had.
    asio::io_context io;
    asio::ip::tcp::socket client(io);
    client.open(asio::ip::tcp::v4());
    std::size_t open = 0;
    // The count includes the descriptor the iterator itself holds while it reads the folder.
    for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++open;
    testing::internal::CaptureStderr();  // its file first: no descriptor is left after
    rlimit tight = saved;
    // The limit bounds descriptor numbers, not how many are open: with 20 open it becomes 28, and
    // 27 is the highest number left to hand out. The fillers below then take what is free.
    tight.rlim_cur = open + 8;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;
    // Ends at the first failed open, when no number below the limit is left for the server's
    // accept.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    const double cpu_before = cpu_seconds();
    // Succeeds without the server's help: the kernel completes the handshake and leaves the
    // connection in the backlog.
    client.connect({asio::ip::make_address("127.0.0.1"), port_});
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const double spent = cpu_seconds() - cpu_before;
    // Descriptors must be free again before the captured output is fetched, since that opens a
    // file.
    for (int fd : fillers) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    const std::string err = testing::internal::GetCapturedStderr();

    // Counts one line per failed accept. If the first try comes at once and the waits are even, at
    // most four tries in 2.5 s means waits of more than 0.625 s.
    const auto tries = std::count(err.begin(), err.end(), '\n');
    EXPECT_GE(tries, 1) << "the accept never failed: the limit did not bite";
    EXPECT_LE(tries, 4) << err.substr(0, 400);
    EXPECT_NE(err.find("vendor: accepting a connection failed: Too many open files"), std::string::npos) << err.substr(0, 400);
    EXPECT_LT(spent, 1.0) << "CPU seconds spent in 2.5 s out of descriptors";

    // Sent on the connection that waited in the backlog. The release folder is empty, so a 404 is
    // the proof that it was accepted and served.
    http::request<http::empty_body> req{http::verb::get, "/releases/latest.json", 11};
    req.set(http::field::host, "127.0.0.1");
    http::write(client, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(client, buffer, res);
    EXPECT_EQ(res.result_int(), 404);
}

TEST_F(VendorService, ServesReleaseFilesFromItsFolderOnly) {
    const std::string manifest = R"({"version":"1.1.0","notes":"Quieter","platforms":{}})";
    write_file(dir_ / "releases" / "latest.json", manifest);
    // Large enough that the body is unlikely to travel in a single write.
    write_file(dir_ / "releases" / "houndlog-1.1.0.tar.gz", std::string(300000, 'p'));
    write_file(dir_ / "releases" / ".env", "secret");
    write_file(dir_ / "outside.txt", "outside");
    // An ordinary name inside the folder that leads to a file outside it.
    fs::create_symlink(dir_ / "outside.txt", dir_ / "releases" / "link.json");
    fs::create_directories(dir_ / "releases" / "old");
    write_file(dir_ / "releases" / "old" / "latest.json", "{}");

    // The query is not part of the file name.
    auto a = call({http::verb::get, "/releases/latest.json?t=1", "", ""});
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, manifest);
    EXPECT_EQ(a.headers[http::field::content_type], "application/json");
    auto pkg = call({http::verb::get, "/releases/houndlog-1.1.0.tar.gz", "", ""});
    EXPECT_EQ(pkg.status, 200);
    EXPECT_EQ(pkg.body.size(), 300000u);

    // Dot segments plain and percent-coded, a hidden file, a link, a folder, a file below it, no
    // name, a missing file, a broken escape and a NUL. The targets outside the folder really
    // exist, so a path that got through would answer 200. All give the same 404, which does not
    // tell a forbidden file from a missing one.
    for (const char* target : {"/releases/../vendor.db", "/releases/%2e%2e%2fvendor.db", "/releases/..%2Foutside.txt",
                               "/releases/.env", "/releases/link.json", "/releases/old", "/releases/old/latest.json",
                               "/releases/", "/releases/missing.json", "/releases/bad%zz", "/releases/x%00.json"}) {
        auto refused = call({http::verb::get, target, "", ""});
        EXPECT_EQ(refused.status, 404) << target;
        EXPECT_EQ(refused.body.find("secret"), std::string::npos) << target;
        // This is the linked file's content and also part of one target, so an answer that
        // repeated the path would fail too.
        EXPECT_EQ(refused.body.find("outside"), std::string::npos) << target;
    }
    EXPECT_EQ(call({http::verb::post, "/releases/latest.json", "{}"}).status, 405);
}

}  // namespace
