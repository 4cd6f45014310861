// The real executable on a shared machine: what it keeps is its owner's
// alone (D 0700, files without group or other bits, its own 0700 temporary
// folder, gone at exit), no call reaches a whole scope or a database file
// elsewhere, and the open dialog's pick is the one file outside D it reads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "serve_process.h"
#include "test_support.h"

namespace hl {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

TEST(PrivateFiles, DataTemporaryFolderScopeRootsAndDatabasesOfAServedApp) {
    test::TempDir work;
    const fs::path d = work.path() / "D", tmp = work.path() / "tmp", user = work.path() / "home";
    fs::create_directories(d);
    fs::create_directories(tmp);
    fs::create_directories(user);
    ASSERT_EQ(::chmod(d.c_str(), 0755), 0) << "as an older version left it";
    const fs::path picked = user / "walk.mp4";
    std::ofstream(picked) << "picked";
    std::ofstream(user / "other.mp4") << "other";

    test::Houndlog app(d, work.path() / "stderr.txt", {"TMPDIR=" + tmp.string(), "HOUNDLOG_SERVE_OPEN_PATH=" + picked.string()});
    const unsigned short port = app.wait_for_port();
    ASSERT_NE(port, 0) << app.stderr_text();
    test::Bridge bridge(port);

    EXPECT_EQ(mode_of(d), 0700u);
    EXPECT_EQ(mode_of(d / "houndlog.db") & 077, 0u) << std::oct << mode_of(d / "houndlog.db");

    // The page's temporary folder is the app's own, not $TMPDIR itself.
    const json temp = bridge.call("plugin:path|resolve_directory", {{"directory", "temp"}});
    ASSERT_TRUE(temp.contains("ok")) << temp;
    const fs::path own = temp["ok"].get<std::string>();
    EXPECT_EQ(own.parent_path(), tmp);
    EXPECT_EQ(own.filename().string().rfind("houndlog-" + std::to_string(::getuid()) + "-", 0), 0u) << own;
    EXPECT_EQ(mode_of(own), 0700u);
    EXPECT_EQ(bridge.call("plugin:fs|write_file", {{"path", (own / "photo.jpg").string()}, {"data", {1, 2}}}), json({{"ok", nullptr}}));
    EXPECT_EQ(mode_of(own / "photo.jpg") & 077, 0u);
    EXPECT_TRUE(bridge.call("plugin:fs|write_file", {{"path", (tmp / "x").string()}, {"data", {1}}}).contains("err"))
        << "$TMPDIR outside the app's own folder is out of scope";

    // A scope root is not inside itself; anything strictly below is.
    ASSERT_TRUE(bridge.call("plugin:fs|mkdir", {{"path", (d / "sub" / "deeper").string()}, {"recursive", true}}).contains("ok"));
    struct Removal {
        fs::path path;
        bool allowed;
    } removals[] = {{d, false}, {d / "", false}, {d / "sub" / "..", false}, {own, false}, {d / "sub", true}};
    for (const auto& r : removals) {
        SCOPED_TRACE(r.path.string());
        json answer = bridge.call("plugin:fs|remove", {{"path", r.path.string()}, {"recursive", true}});
        EXPECT_EQ(answer.contains("ok"), r.allowed) << answer;
        if (!r.allowed)
            EXPECT_EQ(answer.value("err", ""), "forbidden path: " + r.path.string() + " (a whole folder of the app's, not a file in it)");
    }
    EXPECT_TRUE(fs::exists(d / "houndlog.db"));
    EXPECT_TRUE(fs::is_directory(own));
    EXPECT_FALSE(fs::exists(d / "sub"));

    // No statement reaches another database file.
    const fs::path elsewhere = work.path() / "elsewhere.db", copy = work.path() / "copy.db";
    struct Statement {
        std::string sql;
        fs::path must_not_exist;
    } statements[] = {
        {"ATTACH DATABASE '" + elsewhere.string() + "' AS x", elsewhere},
        {"VACUUM INTO '" + copy.string() + "'", copy},
        {"ATTACH DATABASE '" + (d / "second.db").string() + "' AS y", d / "second.db"},
    };
    for (const auto& st : statements) {
        SCOPED_TRACE(st.sql);
        json answer = bridge.call("plugin:sql|execute", {{"db", "sqlite:houndlog.db"}, {"query", st.sql}, {"values", json::array()}});
        EXPECT_TRUE(answer.contains("err")) << answer;
        EXPECT_FALSE(fs::exists(st.must_not_exist));
    }
    // The app's own statements still run.
    json rows = bridge.call("plugin:sql|select", {{"db", "sqlite:houndlog.db"}, {"query", "SELECT COUNT(*) AS n FROM sessions"}, {"values", json::array()}});
    EXPECT_EQ(rows, json({{"ok", {{{"n", 0}}}}}));

    // The open dialog's pick, and only it, is read outside the two folders.
    EXPECT_TRUE(bridge.call("read_clip", {{"path", picked.string()}}).contains("err")) << "not picked yet";
    EXPECT_EQ(bridge.call("plugin:dialog|open", json::object()), json({{"ok", picked.string()}}));
    EXPECT_EQ(bridge.call("read_clip", {{"path", picked.string()}}), json({{"ok", {'p', 'i', 'c', 'k', 'e', 'd'}}}));
    EXPECT_TRUE(bridge.call("read_clip", {{"path", (user / "other.mp4").string()}}).contains("err"));

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
    EXPECT_FALSE(fs::exists(own)) << "the temporary folder goes with the app";
}

}  // namespace
}  // namespace hl
