// The SQL service inside the real executable: start-up opens and migrates the
// database before anything is served, a database it cannot trust stops
// start-up, and a writer killed with SIGKILL loses no acknowledged commit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "db/migrations.h"
#include "db/migrator.h"
#include "db/sqlite.h"
#include "serve_process.h"
#include "test_support.h"

// These tests start the real executable on database files they have prepared, or on none at all,
// and judge it by its port, exit code, error output and the file it leaves behind. The start-up
// tests build a file at an early schema version through the application's own migration code,
// alter it and see whether the executable serves or refuses. The crash test writes through several
// bridges at once, kills the server and compares the reopened file with what had been
// acknowledged.
extern char** environ;

namespace hl {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;

// "1,2,…,N": every migration the app ships, as the bookkeeping table lists them.
std::string latest_versions() {
    std::string out;
    // The comma goes in front of every version but the first, which matches the form that SQLite's
    // group_concat gives.
    for (const auto& m : db::houndlog_migrations()) out += (out.empty() ? "" : ",") + std::to_string(m.version);
    return out;
}
using boost::asio::ip::tcp;
using nlohmann::json;

using test::Bridge;
using test::Houndlog;

std::vector<db::Migration> first(size_t n) {
    // The range is copied as it stands, so n must not exceed the number of migrations.
    const auto& all = db::houndlog_migrations();
    return {all.begin(), all.begin() + long(n)};
}

std::string scalar(sqlite3* db, const std::string& sql) {
    auto stmt = db::prepare(db, sql.c_str());
    // A missing row and a NULL value come back as different texts, so a comparison can tell an
    // empty result from a null one.
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) return "<no row>";
    auto* t = sqlite3_column_text(stmt.get(), 0);
    return t ? reinterpret_cast<const char*>(t) : "NULL";
}

TEST(SqlStartup, FreshStartMigratesBeforeServing) {
    test::TempDir tmp;
    // None of these directories exist, so start-up has to create the whole path before it can open
    // the file.
    fs::path d = tmp.path() / "not" / "yet" / "there";
    Houndlog app(d, tmp.path() / "stderr.txt");
    unsigned short port = app.wait_for_port();
    ASSERT_NE(port, 0) << app.stderr_text();
    {
        // Before the page's first request the file exists and is at the latest version.
        auto conn = db::open_connection(d / "houndlog.db");
        // The inner query sorts the rows before group_concat joins them, so that the text can be
        // compared with the expected list.
        EXPECT_EQ(scalar(conn.get(), "SELECT group_concat(version) FROM (SELECT version FROM _sqlx_migrations"
                                     " WHERE success ORDER BY version)"),
                  latest_versions());
    }
    Bridge bridge(port);
    EXPECT_EQ(bridge.call("plugin:sql|load", {{"db", "sqlite:houndlog.db"}}), json::parse(R"({"ok":"sqlite:houndlog.db"})"));
    // The first session in a fresh file gets id 1, and the select below relies on that.
    EXPECT_EQ(bridge.call("plugin:sql|execute", {{"db", "sqlite:houndlog.db"},
                                                {"query", "INSERT INTO sessions (notes) VALUES ($1)"},
                                                {"values", {"over http"}}}),
              json::parse(R"({"ok":[1,1]})"));
    EXPECT_EQ(bridge.call("plugin:sql|select", {{"db", "sqlite:houndlog.db"},
                                               {"query", "SELECT notes FROM sessions WHERE id = $1"},
                                               {"values", {1}}}),
              json::parse(R"({"ok":[{"notes":"over http"}]})"));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_exit(), 0);
}

TEST(SqlStartup, DatabaseItCannotOpenOrTrustStopsStartup) {
    // The helper brings a file to version 2 with the real migrations and then runs one statement
    // that spoils it. Its connection closes on return, before the application is started on the
    // same file.
    auto at_version_two = [](const fs::path& d, const char* then) {
        auto conn = db::open_connection(d / "houndlog.db");
        auto two = first(2);
        db::apply_migrations(conn.get(), two);
        db::exec(conn.get(), then);
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path& d)> prepare;
        std::string error;
    };
    // The first five files must be refused before any migration runs. The last one passes those
    // checks and fails during the work: it already has the column that migration 3 adds.
    const std::vector<Case> cases{
        {"not a database",
         [](const fs::path& d) { std::ofstream(d / "houndlog.db") << std::string(8192, 'x'); },
         "error returned from database: (code: 26) file is not a database"},
        {"a directory in the file's place", [](const fs::path& d) { fs::create_directory(d / "houndlog.db"); },
         "unable to open database file"},
        {"version 1 applied with another text",
         [&](const fs::path& d) { at_version_two(d, "UPDATE _sqlx_migrations SET checksum = zeroblob(48) WHERE version = 1"); },
         "migration 1 was previously applied but has been modified"},
        {"a version this build does not know",
         [&](const fs::path& d) {
             at_version_two(d, "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time)"
                               " VALUES (99, 'newer', TRUE, zeroblob(48), 1)");
         },
         "migration 99 was previously applied but is missing in the resolved migrations"},
        {"a half-applied migration",
         [&](const fs::path& d) { at_version_two(d, "UPDATE _sqlx_migrations SET success = FALSE WHERE version = 2"); },
         "migration 2 is partially applied; fix and remove row from `_sqlx_migrations` table"},
        {"a migration that fails",
         [&](const fs::path& d) { at_version_two(d, "ALTER TABLE vocalization_events ADD COLUMN scores_json TEXT"); },
         "while executing migration 3: error returned from database: (code: 1) duplicate column name: scores_json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir d;
        c.prepare(d.path());
        Houndlog app(d.path(), d.path() / "stderr.txt");
        // Port 0 means that the application never began to serve.
        EXPECT_EQ(app.wait_for_port(), 0) << "it served anyway";
        EXPECT_EQ(app.wait_exit(), 1);
        auto err = app.stderr_text();
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // error output begins with the prefix.
        EXPECT_EQ(err.rfind("error while running HoundLog: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
}

TEST(SqlStartup, FailedMigrationLeavesTheDatabaseAsItWas) {
    test::TempDir d;
    {
        auto conn = db::open_connection(d.path() / "houndlog.db");
        auto two = first(2);
        db::apply_migrations(conn.get(), two);
        // The column is added by hand so that migration 3 fails when it tries to add it again.
        db::exec(conn.get(), "ALTER TABLE vocalization_events ADD COLUMN scores_json TEXT");
    }
    Houndlog app(d.path(), d.path() / "stderr.txt");
    // The file is opened again only after the process has ended, so what is read is its final
    // state.
    ASSERT_EQ(app.wait_exit(), 1);
    auto conn = db::open_connection(d.path() / "houndlog.db");
    // The failed migration must leave no row in the bookkeeping table, or the next start would
    // take it for applied.
    EXPECT_EQ(scalar(conn.get(), "SELECT group_concat(version) FROM _sqlx_migrations"), "1,2");
    EXPECT_EQ(scalar(conn.get(), "SELECT count(*) FROM pragma_table_info('sessions') WHERE name = 'title'"), "0");
}

// What an event row written in the crash test must hold: a function of its
// offset, so a torn or mixed-up row shows.
std::string payload_for(std::int64_t offset) {
    // For offset 1 the filler starts at 7, the letter h, and runs on through the alphabet. It
    // grows until the text has 3000 bytes, and the closing quote and brace make it 3002.
    std::string s = "{\"offset\":" + std::to_string(offset) + ",\"pad\":\"";
    for (int i = 0; s.size() < 3000; ++i) s += char('a' + (offset * 7 + i) % 26);
    return s + "\"}";
}

TEST(SqlCrash, KilledWriterLosesNoAcknowledgedCommit) {
    test::TempDir d;
    // Both this map and the directory outlive the rounds, so each later round also checks that the
    // commits of the earlier ones survived another kill.
    std::map<std::int64_t, std::int64_t> acknowledged;  // event id -> offset
    constexpr int kWriters = 4;
    // Each round is killed after a different number of acknowledged writes, so the log is cut off
    // at different points.
    const int kill_after[] = {120, 257, 61};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Houndlog app(d.path(), d.path() / "stderr.txt");
        unsigned short port = app.wait_for_port();
        ASSERT_NE(port, 0) << app.stderr_text();
        std::int64_t session;
        {
            Bridge b(port);
            ASSERT_EQ(b.call("plugin:sql|load", {{"db", "sqlite:houndlog.db"}})["ok"], "sqlite:houndlog.db");
            auto r = b.call("plugin:sql|execute", {{"db", "sqlite:houndlog.db"},
                                                  {"query", "INSERT INTO sessions (notes) VALUES ('crash round')"},
                                                  {"values", json::array()}});
            ASSERT_TRUE(r.contains("ok")) << r.dump();
            session = r["ok"][1];
        }

        std::mutex m;
        std::atomic<int> acks{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.emplace_back([&, w] {
                try {
                    Bridge b(port);
                    for (std::int64_t seq = 0;; ++seq) {
                        // Round 1, seq 5 and writer 2 give 1000000 + 20 + 2 = 1000022. Offsets
                        // stay unique across rounds as long as one round uses fewer than a
                        // million.
                        std::int64_t offset = (round * 1000000) + seq * kWriters + w;
                        auto r = b.call("plugin:sql|execute",
                                        {{"db", "sqlite:houndlog.db"},
                                         {"query", "INSERT INTO vocalization_events (session_id, session_offset_ms,"
                                                   " event_type, confidence, scores_json) VALUES ($1, $2, 'bark', 0.5, $3)"},
                                         {"values", {session, offset, payload_for(offset)}}});
                        if (!r.contains("ok")) continue;  // refused: not acknowledged
                        // The map entry is made before the counter goes up, so once the main
                        // thread sees the count, that many writes are already recorded.
                        std::lock_guard lock(m);
                        acknowledged[r["ok"][1].get<std::int64_t>()] = offset;
                        ++acks;
                    }
                } catch (const std::exception&) {
                    // The server died under us: whatever was in flight was never acknowledged.
                }
            });
        while (acks < kill_after[round]) std::this_thread::sleep_for(std::chrono::microseconds(200));
        app.signal(SIGKILL);
        // A writer ends when its broken connection throws. After the joins nobody else touches the
        // map, so it can be read below without the lock.
        for (auto& t : writers) t.join();
        // A process ended by a signal is reported as the negative signal number, which tells it
        // apart from an ordinary exit code.
        EXPECT_EQ(app.wait_exit(), -SIGKILL);

        auto conn = db::open_connection(d.path() / "houndlog.db");
        EXPECT_EQ(scalar(conn.get(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(scalar(conn.get(), "PRAGMA foreign_key_check"), "<no row>");
        auto stmt = db::prepare(conn.get(), "SELECT id, session_offset_ms, scores_json FROM vocalization_events");
        std::map<std::int64_t, std::int64_t> stored;
        while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
            auto offset = sqlite3_column_int64(stmt.get(), 1);
            stored[sqlite3_column_int64(stmt.get(), 0)] = offset;
            // Every stored row is checked, acknowledged or not: a commit cut short by the kill
            // must be there whole or not at all.
            EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 2)), payload_for(offset));
        }
        size_t missing = 0;
        for (const auto& [id, offset] : acknowledged) {
            auto it = stored.find(id);
            // An id that holds another offset counts as lost too, because the acknowledged write
            // is not the one stored there.
            if (it == stored.end() || it->second != offset) ++missing;
        }
        EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged writes";
        // There may be more rows than acknowledgements, since a commit can reach the file just
        // before the kill stops its answer.
        EXPECT_GE(stored.size(), acknowledged.size());
    }
}

}  // namespace
}  // namespace hl
