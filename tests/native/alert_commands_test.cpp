// The alert commands as the page calls them, through `houndlog --serve`'s
// bridge: settings in and out masked, a test send, the deliveries, an alert
// queued, a session event; libcurl opened only by the first send; quitting
// at once with a send in flight. Also the alert receiver as the program the
// browser tests run.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>

#include "alert_receiver.h"
#include "serve_process.h"
#include "test_support.h"

namespace hl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The kernel lists each mapped file of a process here, including libraries opened at run time. A
// process that is gone or unreadable gives empty text and so false.
bool maps_libcurl(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string text((std::istreambuf_iterator<char>(maps)), {});
    return text.find("libcurl.so") != std::string::npos;
}

// The offsets set the text expected below: 90000 - 65000 ms is the 25 s span, and 65000 ms is 1:05
// into the session. Bark occurs twice but is named once.
const json kAlert = json::parse(R"({"event":"episode","dog":"Rex","sessionId":3,
    "sessionStartedAt":"2026-12-19T08:00:00.000Z","offsetMs":65000,
    "vocalizations":[{"type":"bark","offsetMs":65000,"confidence":0.9},{"type":"bark","offsetMs":70000,"confidence":0.8},
                     {"type":"howl","offsetMs":90000,"confidence":0.7}],"snapshotJpegBase64":null})");

// The steps build on each other: the libcurl check has to come before the first send, and the
// receiver's requests and the delivery list are checked by position, so an extra send in between
// shifts the later expectations. The receiver is declared before the app and therefore outlives
// it.
TEST(AlertCommands, SettingsTestSendDeliveriesAndAlertsThroughTheBridge) {
    test::TempDir d;
    test::AlertReceiver ntfy;
    test::Houndlog app(d.path(), d.path() / "stderr.txt");
    const unsigned short port = app.wait_for_port();
    ASSERT_NE(port, 0) << app.stderr_text();
    test::Bridge bridge(port);

    const json defaults = bridge.call("get_alert_settings", json::object());
    ASSERT_TRUE(defaults.contains("ok")) << defaults.dump();
    EXPECT_EQ(defaults["ok"]["ntfy"], json({{"enabled", false}, {"server", "https://ntfy.sh"}, {"topic", ""}, {"token", ""}}));
    EXPECT_EQ(defaults["ok"]["rule"]["windowSeconds"], 60);
    EXPECT_FALSE(maps_libcurl(app.pid())) << "libcurl was loaded before anything was sent";

    json settings = defaults["ok"];
    settings["ntfy"] = {{"enabled", true}, {"server", ntfy.url()}, {"topic", "rex"}, {"token", "tk_bridge"}};
    // Only the port is out of range; the ntfy part is valid. Finding the defaults unchanged
    // afterwards shows that a save is refused as a whole, not section by section.
    settings["mqtt"]["port"] = 70000;
    EXPECT_EQ(bridge.call("save_alert_settings", {{"settings", settings}}),
              json({{"err", "mqtt.port: must be a whole number from 1 to 65535 (got 70000)"}}));
    EXPECT_EQ(bridge.call("get_alert_settings", json::object())["ok"], defaults["ok"]) << "a refused save stored something";

    settings["mqtt"]["port"] = 8883;
    const json saved = bridge.call("save_alert_settings", {{"settings", settings}});
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    EXPECT_EQ(saved["ok"]["ntfy"]["token"], "********");
    EXPECT_EQ(saved["ok"]["mqtt"]["port"], 8883);

    // The outer ok says the bridge call worked, the inner one whether the message was delivered. A
    // channel that is switched off is thus a successful call with a failed send, while an unknown
    // channel name is an err.
    EXPECT_EQ(bridge.call("send_test_alert", {{"channel", "ntfy"}}), json({{"ok", {{"ok", true}, {"status", 200}}}}));
    ASSERT_EQ(ntfy.requests().size(), 1u);
    // The token is masked in what the page gets back, but the server has to receive the real one.
    EXPECT_EQ(ntfy.requests().at(0).header("Authorization"), "Bearer tk_bridge");
    EXPECT_TRUE(maps_libcurl(app.pid()));
    // The build has its MQTT link; the owner has not switched it on.
    EXPECT_EQ(bridge.call("send_test_alert", {{"channel", "mqtt"}}),
              json({{"ok", {{"ok", false}, {"error", "MQTT is switched off"}}}}));
    EXPECT_EQ(bridge.call("send_test_alert", {{"channel", "gotify"}}),
              json({{"ok", {{"ok", false}, {"error", "Gotify is switched off"}}}}));
    EXPECT_EQ(bridge.call("send_test_alert", {{"channel", "smtp"}}),
              json({{"err", "`smtp` is not an alert channel (ntfy, gotify, webhook or mqtt)"}}));

    // Just one channel is switched on, so one delivery is queued.
    const json queued = bridge.call("send_alert", {{"alert", kAlert}});
    EXPECT_EQ(queued, json({{"ok",
                             {{"queued", 1},
                              {"title", "Rex is vocalizing"},
                              {"body", "3 vocalizations in 25 s (bark, howl), 1:05 into the session."}}}}));
    // The test send was request 0, so the alert is the second one to arrive, at index 1.
    ASSERT_TRUE(ntfy.wait_for(2));
    EXPECT_EQ(ntfy.requests().at(1).body, "3 vocalizations in 25 s (bark, howl), 1:05 into the session.");
    json bad_alert = kAlert;
    bad_alert.erase("dog");
    EXPECT_EQ(bridge.call("send_alert", {{"alert", bad_alert}}), json({{"err", "alert.dog: missing"}}));

    EXPECT_EQ(bridge.call("publish_session_event",
                          {{"event", {{"kind", "session"}, {"running", true}, {"sessionId", 3}, {"dog", "Rex"}}}}),
              json({{"ok", nullptr}}));

    // The alert's delivery is recorded on its queue's thread once the answer came.
    json listed;
    // Polls for up to 200 x 20 ms, about 4 s, and stops as soon as both entries are there.
    for (int i = 0; i < 200; ++i) {
        listed = bridge.call("get_alert_deliveries", json::object())["ok"];
        if (listed.size() >= 2) break;
        std::this_thread::sleep_for(20ms);
    }
    // Exactly two entries: the sends to switched-off channels and to the unknown one left none.
    // The newest comes first, so the episode precedes the test send.
    ASSERT_EQ(listed.size(), 2u) << listed.dump();
    EXPECT_EQ(listed[0]["event"], "episode");
    EXPECT_EQ(listed[0]["sessionId"], 3);
    // The time differs on every run, so it is compared with itself and the other fields exactly.
    EXPECT_EQ(listed[1], json({{"channel", "ntfy"}, {"at", listed[1]["at"]}, {"ok", true}, {"status", 200},
                                {"event", "test"}, {"sessionId", nullptr}, {"attempts", 1}}));
    EXPECT_EQ(app.stderr_text().find("tk_bridge"), std::string::npos) << "a secret reached the log";
}

TEST(AlertCommands, QuittingDoesNotWaitForAHangingServer) {
    test::TempDir d;
    test::AlertReceiver hanging;
    hanging.hang();
    test::Houndlog app(d.path(), d.path() / "stderr.txt");
    const unsigned short port = app.wait_for_port();
    ASSERT_NE(port, 0) << app.stderr_text();
    test::Bridge bridge(port);
    ASSERT_TRUE(bridge.call("save_alert_settings",
                            {{"settings", {{"webhook", {{"enabled", true}, {"url", hanging.url("/hook")}}}}}})
                    .contains("ok"));
    ASSERT_EQ(bridge.call("send_alert", {{"alert", kAlert}})["ok"]["queued"], 1);
    // The test send gets no answer from a hanging server, so it goes out with send() on a bridge
    // of its own and its reply is not awaited.
    test::Bridge tester(port);
    tester.send("send_test_alert", {{"channel", "webhook"}});
    // Both requests must have arrived before the signal; otherwise the app could quit with nothing
    // in flight and the time measured would prove nothing.
    ASSERT_TRUE(hanging.wait_for(2)) << "the alert and the test send reach the server";

    const auto before = std::chrono::steady_clock::now();
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "quitting waited for the server's answer";
}

TEST(AlertCommands, ServeModesRetryLimitListsAFailureSoon) {
    test::TempDir d;
    test::Houndlog app(d.path(), d.path() / "stderr.txt", {"HOUNDLOG_ALERT_RETRY_LIMIT_MS=1000"});
    const unsigned short port = app.wait_for_port();
    ASSERT_NE(port, 0) << app.stderr_text();
    test::Bridge bridge(port);
    unsigned short closed = 0;
    {
        // Port 0 lets the kernel pick a free port. The acceptor closes at the end of the block, so
        // a connection to that port is then refused at once instead of timing out.
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::address_v4::loopback(), 0});
        closed = a.local_endpoint().port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(closed) + "/hook";
    ASSERT_TRUE(bridge.call("save_alert_settings", {{"settings", {{"webhook", {{"enabled", true}, {"url", url}}}}}})
                    .contains("ok"));
    ASSERT_EQ(bridge.call("send_alert", {{"alert", kAlert}})["ok"]["queued"], 1);
    // The app would try for 2 minutes; the limit leaves room for one try.
    json listed;
    // The entry appears only after the retries have ended, so this waits up to 500 x 20 ms, about
    // 10 s.
    for (int i = 0; i < 500 && listed.empty(); ++i) {
        listed = bridge.call("get_alert_deliveries", json::object())["ok"];
        if (listed.empty()) std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["ok"], false);
    EXPECT_EQ(listed[0]["attempts"], 1);
    // Matching at position 0 checks the start of the message and leaves the detail in the
    // parentheses open.
    EXPECT_EQ(listed[0]["error"].get<std::string>().rfind("connection refused (", 0), 0u) << listed[0].dump();
    EXPECT_NE(app.stderr_text().find("houndlog: alert (episode) via webhook failed after 1 try: connection refused"),
              std::string::npos)
        << app.stderr_text();
    EXPECT_EQ(app.stderr_text().find("/hook"), std::string::npos) << "the webhook's address reached the log";
}

TEST(AlertCommands, TheReceiverProgramPrintsEachRequestAsAJsonLine) {
    int to_child[2], from_child[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 as 0
    // and 1 lack the flag and stay open. If the child inherited the write end of its own input,
    // closing ours at the end would never give it an end of file.
    ASSERT_EQ(pipe2(to_child, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_child, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::string exe = HOUNDLOG_ALERT_RECEIVER, status = "--status", code = "202";
    char* argv[] = {exe.data(), status.data(), code.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    // The stream takes over the descriptor, so the fclose at the end closes it too.
    FILE* out = ::fdopen(from_child[0], "r");
    // Blocks until the program prints a line. At end of file it gives an empty string, so a child
    // that died early fails the first check instead of hanging the test.
    auto next_line = [&] {
        char buf[8192];
        return std::string(std::fgets(buf, sizeof buf, out) ? buf : "");
    };

    const std::string first = next_line();
    ASSERT_EQ(first.rfind("listening http://127.0.0.1:", 0), 0u) << first;
    // The port follows the last colon, and stoi stops at the newline: a line ending in ":40123"
    // gives 40123.
    const unsigned short port = static_cast<unsigned short>(std::stoi(first.substr(first.rfind(':') + 1)));

    namespace http = boost::beast::http;
    // Opens a new connection for each request and returns the status once the whole answer is
    // read. Despite the name it sends a PUT.
    auto post = [&](const std::string& body) {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket(io);
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
        http::request<http::string_body> req{http::verb::put, "/rex?x=1", 11};
        req.set(http::field::host, "127.0.0.1");
        req.set("Filename", "snapshot.jpg");
        req.body() = body;
        req.prepare_payload();
        http::write(socket, req);
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(socket, buffer, res);
        return res.result_int();
    };
    // The explicit length keeps the trailing zero byte, which would otherwise end the string after
    // two. The bytes ff d8 00 are "/9gA" in base64.
    EXPECT_EQ(post(std::string("\xff\xd8\0", 3)), 202u);
    const json line = json::parse(next_line());
    EXPECT_EQ(line["method"], "PUT");
    EXPECT_EQ(line["target"], "/rex?x=1");
    // Sent as "Filename" but printed in lower case.
    EXPECT_EQ(line["headers"]["filename"], "snapshot.jpg");
    EXPECT_EQ(line["bodyBase64"], "/9gA");
    EXPECT_EQ(line["bytes"], 3);

    // A line on its input changes the answer.
    const std::string command = "status 503 {\"error\":\"down\"}\n";
    ASSERT_EQ(::write(to_child[1], command.data(), command.size()), static_cast<ssize_t>(command.size()));
    int answered = 0;
    // The program may take the command later than the next request, so requests repeat until one
    // is answered with 503, at most 100 times. Each prints a line, which is read here to keep the
    // output pipe from filling up.
    for (int i = 0; i < 100 && answered != 503; ++i) {
        answered = static_cast<int>(post("x"));
        next_line();
    }
    EXPECT_EQ(answered, 503);

    ::close(to_child[1]);  // its input closed: it ends
    int wstatus = 0;
    // Waits without a time limit and reaps the child. Our reading end stays open until afterwards,
    // so a late write by the child does not raise SIGPIPE.
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    std::fclose(out);
}

}  // namespace
}  // namespace hl
