// The desktop services of `houndlog --serve` against real D-Bus daemons on
// private buses, python3-dbusmock standing in for logind and the
// notification daemon: the computer is kept awake from the session's start
// to its finish or the process's end (kill -9 included: the lock is a file
// descriptor), a refusal leaves the session running, and a notification's
// click reaches the page on the desktop channel.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop_bus.h"
#include "serve_process.h"
#include "test_support.h"

namespace hl::test {
namespace {

using nlohmann::json;

// Looks only at the system package's folder, so a dbusmock installed elsewhere counts as absent
// and each test of the fixture is skipped.
bool dbusmock_available() { return std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock"); }

// The inhibitors logind's stand-in holds, as "what|who|why|mode" lines.
std::vector<std::string> inhibitors(PrivateBus& system) {
    std::vector<std::string> out;
    GVariant* reply = system.call("org.freedesktop.login1", "/org/freedesktop/login1",
                                  "org.freedesktop.login1.Manager", "ListInhibitors", nullptr);
    // A call without a reply gives one line of text, not an empty list. An empty list would let
    // the "nothing is held" checks pass on a bus that never answered.
    if (!reply) return {"(no answer)"};
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(ssssuu))", &iter);
    const gchar *what, *who, *why, *mode;
    guint32 uid, pid;
    // The & in the format lends pointers into the reply, so each text is copied into out before
    // the reply is released below. The uid and pid are read only because the format has to cover
    // the whole tuple.
    while (g_variant_iter_next(iter, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid))
        out.push_back(std::string(what) + "|" + who + "|" + why + "|" + mode);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return out;
}

// Exactly one entry, so comparing a list with it checks the lock's text and also that there is no
// second lock.
const std::vector<std::string> kHeld{"sleep:idle|HoundLog|A session is running|block"};

class DesktopServices : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so the null bus pointers are
        // not touched there.
        if (!dbusmock_available()) GTEST_SKIP() << "python3-dbusmock is not installed (scripts/setup installs it)";
        system_ = std::make_unique<PrivateBus>(dir_.path(), "system");
        session_ = std::make_unique<PrivateBus>(dir_.path(), "session");
    }

    void start_logind() {
        logind_ = std::make_unique<MockService>(*system_, true, "logind", "org.freedesktop.login1", dir_.path() / "logind.log");
    }
    void start_notification_daemon() {
        notifications_ = std::make_unique<MockService>(*session_, false, "notification_daemon",
                                                       "org.freedesktop.Notifications", dir_.path() / "notify.log");
    }

    // A fresh houndlog on the private buses (or on the addresses given).
    std::unique_ptr<Houndlog> start_app(std::string system_address = {}, std::string session_address = {}) {
        // An empty address means the fixture's own bus. A test gives an address only to send the
        // app somewhere else.
        if (system_address.empty()) system_address = system_->address();
        if (session_address.empty()) session_address = session_->address();
        // The runs of one test share this data folder, while each run writes its errors to a file
        // of its own: houndlog-1.err, houndlog-2.err and so on.
        const auto data = dir_.path() / "data";
        std::filesystem::create_directories(data);
        auto app = std::make_unique<Houndlog>(
            data, dir_.path() / ("houndlog-" + std::to_string(++runs_) + ".err"),
            std::vector<std::string>{"DBUS_SYSTEM_BUS_ADDRESS=" + system_address,
                                     "DBUS_SESSION_BUS_ADDRESS=" + session_address});
        // Each start overwrites port_, so a Bridge has to be made after the start_app call it
        // belongs to. Port 0 means that the app did not come up. That is recorded as a failure
        // without stopping the test, and the app is still returned.
        port_ = app->wait_for_port();
        if (port_ == 0) ADD_FAILURE() << "houndlog did not serve: " << app->stderr_text();
        return app;
    }

    // Makes a call that is expected to succeed and unwraps its answer. A failure is recorded with
    // the whole envelope and the caller gets a JSON null, so the test runs on and later
    // comparisons may fail as well.
    json ok(Bridge& bridge, const std::string& cmd, const json& args = json::object()) {
        json envelope = bridge.call(cmd, args);
        EXPECT_TRUE(envelope.contains("ok")) << cmd << ": " << envelope.dump();
        return envelope.value("ok", json());
    }

    TempDir dir_;
    std::unique_ptr<PrivateBus> system_, session_;
    std::unique_ptr<MockService> logind_, notifications_;
    unsigned short port_ = 0;
    int runs_ = 0;
};

TEST_F(DesktopServices, KeptAwakeFromTheSessionsStartToItsFinishAndTheProcesssEnd) {
    start_logind();
    // Ended three ways: the session finishes, the page quits, the process is killed.
    for (const char* ending : {"finish", "quit", "kill -9"}) {
        SCOPED_TRACE(ending);
        auto app = start_app();
        Bridge bridge(port_);
        // The parentheses around the expected value keep the commas inside its braces from being
        // taken as separate macro arguments.
        EXPECT_EQ(ok(bridge, "get_keep_awake_status"), (json{{"held", false}, {"error", nullptr}}));
        EXPECT_TRUE(inhibitors(*system_).empty()) << "nothing is held before a session";

        ok(bridge, "set_session_active", {{"active", true}});
        // Read once, without polling: the lock has to be in place by the time the command answers.
        // Releases are polled instead, since logind notices the closed descriptor in its own time.
        EXPECT_EQ(inhibitors(*system_), kHeld);
        EXPECT_EQ(ok(bridge, "get_keep_awake_status"), (json{{"held", true}, {"error", nullptr}}));
        // A second start while held takes no second lock.
        ok(bridge, "set_session_active", {{"active", true}});
        EXPECT_EQ(inhibitors(*system_), kHeld);

        if (std::string(ending) == "finish") {
            ok(bridge, "set_session_active", {{"active", false}});
            EXPECT_TRUE(eventually([&] { return inhibitors(*system_).empty(); }, 5)) << "released at the finish";
            EXPECT_EQ(ok(bridge, "get_keep_awake_status"), (json{{"held", false}, {"error", nullptr}}));
            // Leaves this round holding a lock again. It has to go with the app at the end of the
            // scope, because the next round starts by expecting none.
            ok(bridge, "set_session_active", {{"active", true}});
            EXPECT_EQ(inhibitors(*system_), kHeld) << "the next session takes it again";
        } else if (std::string(ending) == "quit") {
            // Uses send and not ok(), so no successful answer is demanded from a process that is
            // on its way out. The exit code asked for, 0, is the one checked next.
            bridge.send("plugin:process|exit", {{"code", 0}});
            EXPECT_EQ(app->wait_exit(), 0);
            EXPECT_TRUE(eventually([&] { return inhibitors(*system_).empty(); }, 5)) << "released at exit";
        } else {
            app->signal(SIGKILL);
            // Death by a signal is reported as the negative signal number, here -9, which keeps it
            // apart from an ordinary exit code. No code of the app runs after SIGKILL, so the
            // release can only come from the kernel closing its descriptors.
            EXPECT_EQ(app->wait_exit(), -SIGKILL);
            EXPECT_TRUE(eventually([&] { return inhibitors(*system_).empty(); }, 5)) << "released with the process";
        }
    }
}

TEST_F(DesktopServices, ARefusedInhibitIsReportedAndTheSessionGoesOn) {
    // Nothing creates a socket at this path, so connecting fails outright. The other case reaches
    // a working bus on which no one owns logind's name.
    const std::string no_bus = "unix:path=" + (dir_.path() / "no-such-bus").string();
    struct Case {
        const char* name;
        // Empty selects the fixture's system bus through start_app.
        std::string system_address;
        std::string expected;  // in the reported error
    } cases[] = {
        {"no logind on the bus", "", "org.freedesktop.login1"},
        {"no system bus at the address", no_bus, "cannot connect to the system bus at " + no_bus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = start_app(c.system_address);
        Bridge bridge(port_);
        ok(bridge, "start_monitor_server", {{"petName", "Rex"}, {"port", 0}});
        // The command itself must succeed although no lock can be had; the refusal shows only in
        // the status read next.
        ok(bridge, "set_session_active", {{"active", true}});
        const json status = ok(bridge, "get_keep_awake_status");
        EXPECT_EQ(status["held"], false);
        // Fatal, because taking a string out of a null error would throw in the checks below.
        ASSERT_TRUE(status["error"].is_string()) << status.dump();
        EXPECT_NE(status["error"].get<std::string>().find(c.expected), std::string::npos) << status.dump();
        // No portal answers on the private session bus either, and it says so.
        EXPECT_NE(status["error"].get<std::string>().find("the desktop portal refused"), std::string::npos) << status.dump();
        // The session itself runs on: the rest of the core still answers.
        EXPECT_TRUE(ok(bridge, "get_monitor_url").is_string());
        ok(bridge, "set_session_active", {{"active", false}});
        EXPECT_EQ(ok(bridge, "get_keep_awake_status"), (json{{"held", false}, {"error", nullptr}}))
            << "the refusal is forgotten with the session";
    }
}

TEST_F(DesktopServices, WhereNoLogindAnswersTheDesktopPortalHoldsUntilTheFinish) {
    // The portal's inhibit as xdg-desktop-portal offers it: a request object
    // per inhibit, closed to end it.
    MockService portal(*session_, false, "", "org.freedesktop.portal.Desktop", dir_.path() / "portal.log",
                       "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit");
    const char* request = "/org/freedesktop/portal/desktop/request/1_1/houndlog";
    // Shared by the calls below through &error. It is filled while add's argument is evaluated, so
    // add's body already sees the text of the failed call.
    std::string error;
    auto add = [&](GVariant* reply) {
        EXPECT_NE(reply, nullptr) << error;
        if (reply) g_variant_unref(reply);
    };
    add(session_->call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Mock",
                       "AddMethod",
                       g_variant_new("(sssss)", "org.freedesktop.portal.Inhibit", "Inhibit", "sua{sv}", "o",
                                     (std::string("ret = dbus.ObjectPath('") + request + "')").c_str()),
                       &error));
    GVariantBuilder methods;
    g_variant_builder_init(&methods, G_VARIANT_TYPE("a(ssss)"));
    // Close has no arguments, no result and no code. Calling it does nothing but leave a line in
    // the log, which is what the test looks for.
    g_variant_builder_add(&methods, "(ssss)", "Close", "", "", "");
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    // The request object must exist at the path Inhibit returns, or Close would have no target.
    // Building the tuple consumes both builders, so they need no clearing afterwards.
    add(session_->call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Mock",
                       "AddObject",
                       g_variant_new("(ssa{sv}a(ssss))", request, "org.freedesktop.portal.Request", &properties, &methods),
                       &error));

    auto app = start_app();
    Bridge bridge(port_);
    ok(bridge, "set_session_active", {{"active", true}});
    EXPECT_EQ(ok(bridge, "get_keep_awake_status"), (json{{"held", true}, {"error", nullptr}}));
    const std::string log = read_text(dir_.path() / "portal.log");
    // Suspend (4) and idle (8), with the reason.
    EXPECT_NE(log.find("Inhibit \"\" 12 {\"reason\": \"A session is running\"}"), std::string::npos) << log;
    // While the session runs, the request must stay open: a Close this early would already have
    // ended the inhibit.
    EXPECT_EQ(log.find("Close"), std::string::npos) << log;
    ok(bridge, "set_session_active", {{"active", false}});
    EXPECT_TRUE(eventually([&] { return read_text(dir_.path() / "portal.log").find(" Close") != std::string::npos; }, 5))
        << read_text(dir_.path() / "portal.log");
    EXPECT_EQ(ok(bridge, "get_keep_awake_status"), (json{{"held", false}, {"error", nullptr}}));
}

// Emits a signal from the notification daemon's stand-in, as if the owner clicked.
void emit_from_daemon(PrivateBus& session, const char* name, GVariant* args) {
    // EmitSignal wants the signal's arguments as an array of variants plus their signature, so the
    // tuple is taken apart here. For (2, "default") the list holds two variants and the signature
    // is "us".
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("av"));
    GVariantIter it;
    g_variant_iter_init(&it, args);
    while (GVariant* child = g_variant_iter_next_value(&it)) {
        // The builder takes its own reference to the child, so the one handed out by the iterator
        // is dropped right after.
        g_variant_builder_add(&list, "v", child);
        g_variant_unref(child);
    }
    const char* signature = g_variant_get_type_string(args);
    // Cuts off the outer parentheses: "(us)" has length 4, so two characters from position 1 give
    // "us". The copy is needed because args is released on the next line.
    std::string inner(signature + 1, std::strlen(signature) - 2);
    // args arrives floating from g_variant_new. Sinking takes ownership and the unref ends it, so
    // callers pass a fresh value and must not use it again.
    g_variant_unref(g_variant_ref_sink(args));
    std::string error;
    GVariant* reply = session.call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                   "org.freedesktop.DBus.Mock", "EmitSignal",
                                   g_variant_new("(sssav)", "org.freedesktop.Notifications", name, inner.c_str(), &list),
                                   &error);
    // A fatal check in a helper leaves only the helper; the calling test carries on.
    ASSERT_NE(reply, nullptr) << error;
    g_variant_unref(reply);
}

TEST_F(DesktopServices, ANotificationIsSentAndItsClickOpensThePath) {
    start_notification_daemon();
    auto app = start_app();
    Bridge bridge(port_);
    ok(bridge, "notify_desktop", {{"title", "Rex's Report Card is ready"}, {"body", "Grade B+. Click to open it."},
                                  {"openPath", "/session/7"}});
    ok(bridge, "notify_desktop", {{"title", "Nothing to open"}, {"body", "b"}, {"openPath", ""}});
    const std::string log = read_text(dir_.path() / "notify.log");
    // The 0 asks for a new notification instead of replacing an old one. Actions come in pairs of
    // key and label, and the key "default" is what ActionInvoked brings back on a click.
    EXPECT_NE(log.find("Notify \"HoundLog\" 0 \"houndlog\" \"Rex's Report Card is ready\" \"Grade B+. Click to open it.\" "
                       "[\"default\", \"Open\"]"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\"Nothing to open\" \"b\" []"), std::string::npos) << "no action to click without a path: " << log;

    // Ids as the stand-in numbers them: 1 names the report, 2 nothing.
    emit_from_daemon(*session_, "ActionInvoked", g_variant_new("(us)", 2u, "default"));
    emit_from_daemon(*session_, "ActionInvoked", g_variant_new("(us)", 1u, "other"));
    // The real click comes last of the three. Signals from one sender arrive in order, so an event
    // wrongly raised by the two before it would already be in the list compared below.
    emit_from_daemon(*session_, "ActionInvoked", g_variant_new("(us)", 1u, "default"));
    json events = json::array();
    EXPECT_TRUE(eventually([&] {
        // Each poll appends what the fetch returned, and the waiting ends with the first batch
        // that is not empty.
        for (auto& e : ok(bridge, "plugin:channel|fetch", {{"id", "desktop"}})) events.push_back(e);
        return !events.empty();
    }, 5));
    EXPECT_EQ(events, (json::array({{{"open", "/session/7"}}}))) << "only the default action of the report's notification";

    // Once closed, its click is forgotten.
    emit_from_daemon(*session_, "NotificationClosed", g_variant_new("(uu)", 1u, 2u));
    emit_from_daemon(*session_, "ActionInvoked", g_variant_new("(us)", 1u, "default"));
    ok(bridge, "notify_desktop", {{"title", "t"}, {"body", "b"}, {"openPath", "/session/8"}});
    // The notification just sent is the third, hence id 3. Its click follows the one on the closed
    // id 1, so a remembered /session/7 would show up ahead of /session/8.
    emit_from_daemon(*session_, "ActionInvoked", g_variant_new("(us)", 3u, "default"));
    events = json::array();
    EXPECT_TRUE(eventually([&] {
        for (auto& e : ok(bridge, "plugin:channel|fetch", {{"id", "desktop"}})) events.push_back(e);
        return !events.empty();
    }, 5));
    EXPECT_EQ(events, (json::array({{{"open", "/session/8"}}})));

    // A path outside the app is refused before anything is shown.
    json refused = bridge.call("notify_desktop", {{"title", "t"}, {"body", "b"}, {"openPath", "https://example.org/"}});
    // A missing "err" reads as an empty text, so a call that wrongly succeeded fails this
    // comparison too.
    EXPECT_EQ(refused.value("err", ""), "openPath must be one of the app's paths, starting with /: https://example.org/");
}

TEST_F(DesktopServices, NoNotificationDaemonIsAClearFailure) {
    auto app = start_app();
    Bridge bridge(port_);
    json refused = bridge.call("notify_desktop", {{"title", "t"}, {"body", "b"}, {"openPath", ""}});
    // rfind with start position 0 can match only at the beginning, which makes this a test for the
    // prefix. The bus's own wording after it is left open except for the service name.
    EXPECT_EQ(refused.value("err", "").rfind("Cannot show a desktop notification: ", 0), 0u) << refused.dump();
    EXPECT_NE(refused.value("err", "").find("org.freedesktop.Notifications"), std::string::npos) << refused.dump();
}

}  // namespace
}  // namespace hl::test
