// The dispatcher's routing, ACL and threading: platform calls pass the ACL
// first, async bodies run off the main thread, and every answer reaches the
// main thread matched to its own call even with many calls in flight.
#include <gtest/gtest.h>
#include <glib.h>

#include <thread>

#include "app/host.h"
#include "app/security.h"
#include "test_support.h"

namespace hl {
namespace {

using bridge::Outcome;

// Builds a complete host over a fresh data folder for each test and sends it raw JSON requests, so
// the real command tables and access list are exercised.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must precede read_run_context, which takes the data folder from the environment at that
        // moment.
        setenv("HOUNDLOG_DATA_DIR", dir.path().c_str(), 1);
        host = app::build_host(app::read_run_context(), {});
    }
    // Without this, a later test in the same process would inherit the path of a folder that has
    // been removed.
    void TearDown() override { unsetenv("HOUNDLOG_DATA_DIR"); }
    Outcome call(const std::string& request) { return test::call(*host->dispatcher, request); }

    // Declared before host and therefore destroyed after it, so the folder outlives whatever the
    // host has open in it.
    test::TempDir dir;
    std::unique_ptr<app::Host> host;
};

TEST_F(HostTest, AclRefusesPlatformCommandsOutsideTheList) {
    struct Case {
        const char* name;
        // Null marks a command that must be let through. That one case shows that the refusals
        // come from the list and not from the shape of the request.
        const char* failure;
    } cases[] = {
        {"plugin:shell|execute", "Command plugin:shell|execute not allowed by ACL"},
        {"plugin:sql|vacuum", "Command plugin:sql|vacuum not allowed by ACL"},
        {"plugin:fs|READ_FILE", "Command plugin:fs|READ_FILE not allowed by ACL"},
        {"plugin:sql", "Command plugin:sql not allowed by ACL"},
        {"plugin:", "Command plugin: not allowed by ACL"},
        {"plugin:os|platform", nullptr},
    };
    for (const auto& c : cases) {
        // The name is spliced in without escaping, so a case must not contain quotes or
        // backslashes.
        auto out = call(std::string(R"({"cmd":")") + c.name + R"(","args":{}})");
        if (c.failure) {
            EXPECT_FALSE(out.ok) << c.name;
            EXPECT_EQ(out.body, c.failure);
        } else {
            EXPECT_TRUE(out.ok) << c.name << ": " << out.body;
        }
    }
}

TEST_F(HostTest, CoreServicesAnswer) {
    // The body of a success is JSON text, so a string keeps its quotes. The body of a failure is
    // the bare message, as in the refusals further down.
    EXPECT_EQ(call(R"({"cmd":"plugin:app|version","args":{}})").body, "\"1.0.0\"");
    EXPECT_EQ(call(R"({"cmd":"plugin:app|identifier","args":{}})").body, "\"com.houndlog.desktop\"");
    EXPECT_EQ(call(R"({"cmd":"plugin:path|resolve_directory","args":{"directory":"appData"}})").body,
              nlohmann::json(dir.path().string()).dump());
    // Only success is checked, because the temporary folder depends on the machine.
    auto temp = call(R"({"cmd":"plugin:path|resolve_directory","args":{"directory":"temp"}})");
    EXPECT_TRUE(temp.ok);
    EXPECT_EQ(call(R"({"cmd":"plugin:path|resolve_directory","args":{"directory":"nowhere"}})").body,
              "unknown path: unsupported directory `nowhere`");
    // The message differs from the access list's refusal: the command is permitted and fails in
    // its own body, as this host has no window.
    EXPECT_EQ(call(R"({"cmd":"plugin:dialog|open","args":{}})").body, "dialogs need the desktop window");
    EXPECT_EQ(call(R"({"cmd":"plugin:opener|open_url","args":{"url":"file:///etc/passwd"}})").body,
              "Not allowed to open url file:///etc/passwd");
}

TEST_F(HostTest, FileServiceStaysInsideTempAndDataDirectories) {
    std::string inside = (dir.path() / "staged.bin").string();
    // 0 and 255 are the ends of the byte range. Text cut at a NUL or bytes read as signed would
    // change what comes back.
    auto w = call(R"({"cmd":"plugin:fs|write_file","args":{"path":")" + inside + R"(","data":[104,105,0,255]}})");
    ASSERT_TRUE(w.ok) << w.body;
    EXPECT_EQ(call(R"({"cmd":"plugin:fs|read_file","args":{"path":")" + inside + R"("}})").body, "[104,105,0,255]");
    EXPECT_EQ(call(R"({"cmd":"plugin:fs|exists","args":{"path":")" + inside + R"("}})").body, "true");
    EXPECT_TRUE(call(R"({"cmd":"plugin:fs|remove","args":{"path":")" + inside + R"("}})").ok);
    // After the removal a read must report the missing file, not answer with an empty array.
    EXPECT_EQ(call(R"({"cmd":"plugin:fs|read_file","args":{"path":")" + inside + R"("}})").body,
              "No such file or directory (os error 2)");

    // A link inside D pointing outside must not be a way out.
    std::filesystem::create_symlink("/etc", dir.path() / "escape");
    // Four ways out: a plain absolute path, climbing with "..", going through the link, and a
    // relative path. Joining paths does not resolve "..", so the service receives
    // /tmp/x/../../etc/hostname as it stands if the folder is /tmp/x.
    const std::string outside[] = {"/etc/hostname", (dir.path() / ".." / ".." / "etc" / "hostname").string(),
                                   (dir.path() / "escape" / "hostname").string(), "relative/path"};
    for (const auto& p : outside) {
        // The refusal repeats the path as it was given, not as resolved. The reason depends on the
        // first character alone, since a relative path is turned down before its place matters.
        const std::string refusal =
            "forbidden path: " + p + (p[0] == '/' ? " (outside the app's data and temporary folders)" : " (not an absolute path)");
        auto out = call(R"({"cmd":"plugin:fs|read_file","args":{"path":")" + p + R"("}})");
        EXPECT_EQ(out.body, refusal);
        // Writing must meet the same refusal, word for word, as reading.
        auto wr = call(R"({"cmd":"plugin:fs|write_file","args":{"path":")" + p + R"(","data":[1]}})");
        EXPECT_EQ(wr.body, refusal);
        // The file manager would open the folder of whatever is named.
        if (p[0] == '/') EXPECT_EQ(call(R"({"cmd":"plugin:opener|reveal_item_in_dir","args":{"path":")" + p + R"("}})").body, refusal);
    }
}

// Platform commands declare what they read; a call that does not fit is
// refused with the argument's name before the body runs (nothing is
// written), and no JSON library text reaches the page.
TEST_F(HostTest, PlatformCallsThatDoNotFitTheirTableAreRefusedBeforeTheBody) {
    const std::string target = (dir.path() / "target").string();
    // Already quoted and escaped as JSON, so the requests below splice it in without quotes of
    // their own.
    const std::string path = nlohmann::json(target).dump();
    struct Case {
        const char* what;
        std::string call;
        const char* failure;
    } cases[] = {
        {"write_file without data", R"({"cmd":"plugin:fs|write_file","args":{"path":)" + path + "}}",
         "missing or invalid `data`"},
        {"write_file with data not an array", R"({"cmd":"plugin:fs|write_file","args":{"path":)" + path + R"(,"data":"hi"}})",
         "missing or invalid `data`"},
        {"write_file with a byte out of range", R"({"cmd":"plugin:fs|write_file","args":{"path":)" + path + R"(,"data":[1,256]}})",
         "invalid `data`: expected bytes 0..255"},
        {"write_text_file without contents", R"({"cmd":"plugin:fs|write_text_file","args":{"path":)" + path + "}}",
         "missing or invalid `contents`"},
        {"write_text_file with append not a flag",
         R"({"cmd":"plugin:fs|write_text_file","args":{"path":)" + path + R"(,"contents":"x","append":"yes"}})",
         "missing or invalid `append`"},
        {"mkdir with recursive not a flag", R"({"cmd":"plugin:fs|mkdir","args":{"path":)" + path + R"(,"recursive":1}})",
         "missing or invalid `recursive`"},
        {"read_file with path a number", R"({"cmd":"plugin:fs|read_file","args":{"path":7}})", "missing or invalid `path`"},
        {"exists without arguments", R"({"cmd":"plugin:fs|exists"})", "missing or invalid `path`"},
        {"path join with a part not a text", R"({"cmd":"plugin:path|join","args":{"paths":["a",1]}})",
         "missing or invalid `paths`"},
        {"dialog open with a title not a text", R"({"cmd":"plugin:dialog|open","args":{"title":5}})",
         "missing or invalid `title`"},
        {"dialog save with a default path not a text", R"({"cmd":"plugin:dialog|save","args":{"defaultPath":1}})",
         "missing or invalid `defaultPath`"},
        {"dialog message with a message not a text", R"({"cmd":"plugin:dialog|message","args":{"message":["x"]}})",
         "missing or invalid `message`"},
        {"open_url with a url not a text", R"({"cmd":"plugin:opener|open_url","args":{"url":{}}})", "missing or invalid `url`"},
        {"process exit with a code not a number", R"({"cmd":"plugin:process|exit","args":{"code":"0"}})",
         "missing or invalid `code`"},
        {"channel fetch without an id", R"({"cmd":"plugin:channel|fetch","args":{}})", "missing or invalid `id`"},
        {"sql close with db not a text", R"({"cmd":"plugin:sql|close","args":{"db":5}})", "missing or invalid `db`"},
        {"sql select without a query", R"({"cmd":"plugin:sql|select","args":{"db":"sqlite:houndlog.db"}})",
         "missing or invalid `query`"},
        {"startup report with marks not an object", R"({"cmd":"plugin:startup|report","args":{"marks":[1]}})",
         "missing or invalid `marks`"},
    };
    // The cases share one target that must never come into being. In the [1,256] case the first
    // byte is valid, so a body that checked while writing would leave a file behind.
    for (const auto& c : cases) {
        auto out = call(c.call);
        EXPECT_FALSE(out.ok) << c.what;
        EXPECT_EQ(out.body, c.failure) << c.what;
        EXPECT_FALSE(std::filesystem::exists(target)) << c.what << ": the body ran";
    }
    // Optional arguments may be null or absent; the call then runs.
    EXPECT_TRUE(call(R"({"cmd":"plugin:fs|write_text_file","args":{"path":)" + path + R"(,"contents":"x","append":null}})").ok);
    // The loop has shown that the target did not exist, so "x" can only come from the write just
    // above, where a null append counted as not given.
    EXPECT_EQ(call(R"({"cmd":"plugin:fs|read_text_file","args":{"path":)" + path + "}}").body, "\"x\"");
}

// The user's home and locale reach the page as start-up read them: a change
// to the environment afterwards is not seen.
TEST(RunContextServices, HomeAndLocaleAreTheEnvironmentsAtStartUp) {
    struct Saved {
        const char* name;
        // Empty means the variable was not set, which must be told apart from one set to an empty
        // text when it is restored.
        std::optional<std::string> value;
    } saved[] = {{"HOME", {}}, {"LC_ALL", {}}, {"LANG", {}}, {"HOUNDLOG_DATA_DIR", {}}};
    // The values are copied, because the pointers from getenv may not survive the setenv calls
    // that follow.
    for (auto& s : saved)
        if (const char* v = std::getenv(s.name)) s.value = v;
    // A null pointer removes the variable while "" sets it to empty; the table relies on the
    // difference.
    auto set = [](const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    };
    // LC_ALL wins over LANG, and an empty LC_ALL gives way to LANG. The encoding is dropped and
    // the underscore becomes a hyphen, so "de_AT.UTF-8" answers "de-AT". With neither set the
    // answer is null, and an empty HOME answers "/".
    struct Case {
        const char* home;
        const char* lc_all;
        const char* lang;
        std::string home_answer;
        std::string locale_answer;
    } cases[] = {
        {"/home/o'brien", nullptr, "fr_FR.UTF-8", "\"/home/o'brien\"", "\"fr-FR\""},
        {"/home/x", "de_AT.UTF-8", "fr_FR.UTF-8", "\"/home/x\"", "\"de-AT\""},
        {"/home/x", "", "pt_BR", "\"/home/x\"", "\"pt-BR\""},
        {"/home/x", nullptr, nullptr, "\"/home/x\"", "null"},
        {"", "", "", "\"/\"", "null"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home);
        setenv("HOUNDLOG_DATA_DIR", dir.path().c_str(), 1);
        set("HOME", c.home);
        set("LC_ALL", c.lc_all);
        set("LANG", c.lang);
        auto host = app::build_host(app::read_run_context(), {});
        // Changed between building the host and asking it. A service that read the environment on
        // each call would answer "/elsewhere" and "ja-JP".
        setenv("HOME", "/elsewhere", 1);
        setenv("LC_ALL", "ja_JP.UTF-8", 1);
        EXPECT_EQ(test::call(*host->dispatcher, R"({"cmd":"plugin:path|resolve_directory","args":{"directory":"home"}})").body,
                  c.home_answer);
        EXPECT_EQ(test::call(*host->dispatcher, R"({"cmd":"plugin:os|locale","args":{}})").body, c.locale_answer);
        // The next round uses the same data folder, so this host's database work is waited for
        // before the host is destroyed.
        host->wait_for_database();
    }
    // Variables that were unset at the start are passed as null and removed again.
    for (const auto& s : saved) set(s.name, s.value ? s.value->c_str() : nullptr);
}

TEST(DispatcherThreads, ManyCallsInFlightEachGetTheirOwnAnswer) {
    bridge::CommandTable commands;
    bridge::PluginRegistry plugins;
    bridge::Acl acl;
    platform::Runtime runtime(1, 4);
    // The test's own thread plays the main thread, as it runs the GLib loop further down.
    const auto main_thread = std::this_thread::get_id();
    // Atomic because the bodies that raise it run on several threads. The plain counters and the
    // answers below need no lock as long as answers arrive on the main thread.
    std::atomic<int> async_on_main{0};
    // Both commands are bound in the same way, so it is the command itself and not an argument
    // here that makes one sync and the other async.
    commands.bind("get_reel_path", [](const bridge::Args& a) {  // sync
        return Outcome::value("sync-" + std::to_string(a.integer("sessionId")));
    });
    commands.bind("push_monitor_stats", [&](const bridge::Args& a) {  // async
        if (std::this_thread::get_id() == main_thread) ++async_on_main;
        // The numbers 1 to 399 have one to three digits, so the bodies sleep 1 to 3 ms and calls
        // can finish in a different order from the one they were sent in.
        std::this_thread::sleep_for(std::chrono::milliseconds(a.text("statsJson").size() % 5));
        return Outcome::value("async-" + a.text("statsJson"));
    });
    // The first executor hands a task to the runtime's threads, the second queues it for the main
    // loop.
    bridge::Dispatcher d(commands, plugins, acl,
                         bridge::Executors{[&](bridge::Task t) { runtime.run_task(std::move(t)); },
                                           [](bridge::Task t) { platform::run_on_main(std::move(t)); }});

    constexpr int kCalls = 400;
    std::vector<std::string> answers(kCalls);
    int answered = 0, answered_off_main = 0;
    for (int i = 0; i < kCalls; ++i) {
        std::string req = i % 2 ? R"({"cmd":"push_monitor_stats","args":{"statsJson":")" + std::to_string(i) + "\"}}"
                                : R"({"cmd":"get_reel_path","args":{"sessionId":)" + std::to_string(i) + "}}";
        // i is captured by value, since an answer can come after the loop has moved on; by
        // reference it would land in the wrong slot.
        d.dispatch(req, [&, i](Outcome o) {
            if (std::this_thread::get_id() != main_thread) ++answered_off_main;
            answers[i] = o.body;
            ++answered;
        });
    }
    // Queued answers are delivered only while this thread turns the main context. The iteration
    // does not block, so the 20-second limit is checked even when nothing arrives.
    gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (answered < kCalls && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
    // Fatal, as comparing slots that were never filled would bury the real failure under many
    // others.
    ASSERT_EQ(answered, kCalls);
    EXPECT_EQ(answered_off_main, 0) << "answers must be delivered on the main thread";
    EXPECT_EQ(async_on_main.load(), 0) << "async bodies must not run on the main thread";
    for (int i = 0; i < kCalls; ++i)
        EXPECT_EQ(answers[i], "\"" + std::string(i % 2 ? "async-" : "sync-") + std::to_string(i) + "\"");
}

// A command bound with a heading answers "HEADING: TEXT" for every failure
// of its body, worded from the call's own arguments; one without answers the text alone.
TEST(DispatcherThreads, ThrowingBodyAnswersWithItsMessageAfterItsHeading) {
    bridge::CommandTable commands;
    bridge::PluginRegistry plugins;
    bridge::Acl acl;
    commands.bind("get_clips_dir", [](const bridge::Args&) -> Outcome { throw std::runtime_error("disk on fire"); });
    // The last argument makes the heading from the decoded arguments, so it can name the session.
    // It therefore cannot apply to a call whose arguments did not decode, as the last case shows.
    commands.bind(
        "get_reel_path",
        [](const bridge::Args& a) -> Outcome {
            // The length 8 counts the NUL; without it the string would end after "bad".
            if (a.integer("sessionId") == 1) throw bridge::CommandError(std::string("bad\0name", 8));  // the whole text, NUL and all
            // An int carries no message, so the answer falls back to a fixed text, still behind
            // the heading.
            if (a.integer("sessionId") == 2) throw 42;
            return Outcome::value("fine");
        },
        [](const bridge::Args& a) { return "Failed for session " + std::to_string(a.integer("sessionId")); });
    // Both executors run the task on the spot, so the answers need no threads and no main loop.
    bridge::Dispatcher d(commands, plugins, acl, bridge::Executors{[](bridge::Task t) { t(); }, [](bridge::Task t) { t(); }});
    struct Case {
        const char* call;
        bool ok;
        std::string body;
    } cases[] = {
        {R"({"cmd":"get_clips_dir","args":{}})", false, "disk on fire"},
        {R"({"cmd":"get_reel_path","args":{"sessionId":1}})", false, "Failed for session 1: " + std::string("bad\0name", 8)},
        {R"({"cmd":"get_reel_path","args":{"sessionId":2}})", false, "Failed for session 2: command failed with an unknown error"},
        {R"({"cmd":"get_reel_path","args":{"sessionId":3}})", true, "\"fine\""},
        // Refused before the body: the heading is not the decoder's.
        {R"({"cmd":"get_reel_path","args":{}})", false, "invalid args `sessionId` for command `get_reel_path`: command get_reel_path missing required key sessionId"},
    };
    for (const auto& c : cases) {
        auto out = test::call(d, c.call);
        EXPECT_EQ(out.ok, c.ok) << c.call;
        // Compared as std::string, so the characters after the NUL count as well.
        EXPECT_EQ(out.body, c.body) << c.call;
    }
}

}  // namespace
}  // namespace hl
