// The SQL channel through the real dispatcher: plugin:sql|load, execute,
// select and close on a database file in a temporary D, and the schema's
// constraints as the page meets them.
#include <glib.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/host.h"
#include "platform/sql_service.h"
#include "test_support.h"

namespace hl {
namespace {

using nlohmann::json;

// The fixture gives each test its own temporary directory and a host with the SQL service
// registered on it, then talks to it only through JSON requests to the dispatcher. A request goes
// through sql(), and ok() or err() checks which way it was answered before handing back the parsed
// result or the error text; execute() and select() add the application's database to that. Many
// tests query that database without a load, since it is usable as soon as the service is
// registered, while other files must be loaded first. call_all() is for requests that have to be
// in flight together.
class SqlChannel : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ServiceContext ctx{dir.path(), dir.path(), {}};
        host = std::make_unique<app::Host>(ctx);
        platform::register_sql_service(host->plugins, ctx);
    }

    static std::string request(const std::string& cmd, const json& args) {
        return json{{"cmd", "plugin:sql|" + cmd}, {"args", args}}.dump();
    }
    bridge::Outcome sql(const std::string& cmd, const json& args) {
        return test::call(*host->dispatcher, request(cmd, args));
    }
    json ok(const std::string& cmd, const json& args) {
        // A failed call is recorded but does not end the test: the caller gets a JSON null,
        // because the error text need not parse as JSON.
        auto o = sql(cmd, args);
        EXPECT_TRUE(o.ok) << cmd << " " << args.dump() << " failed: " << o.body;
        return o.ok ? json::parse(o.body) : json();
    }
    std::string err(const std::string& cmd, const json& args) {
        auto o = sql(cmd, args);
        EXPECT_FALSE(o.ok) << cmd << " " << args.dump() << " answered " << o.body;
        return o.body;
    }
    json execute(const std::string& query, const json& values = json::array()) {
        return ok("execute", {{"db", kDb}, {"query", query}, {"values", values}});
    }
    json select(const std::string& query, const json& values = json::array()) {
        return ok("select", {{"db", kDb}, {"query", query}, {"values", values}});
    }

    // Dispatches every request at once and spins the main loop until all are answered.
    std::vector<bridge::Outcome> call_all(const std::vector<std::string>& requests) {
        // The vector gets its full size up front, so each callback can write to its own index.
        // Answers then line up with their requests whatever order they finish in.
        std::vector<bridge::Outcome> answers(requests.size());
        // The counter is a plain integer, which relies on the callbacks running on this thread
        // while the loop below is spun.
        size_t answered = 0;
        for (size_t i = 0; i < requests.size(); ++i)
            host->dispatcher->dispatch(requests[i], [&answers, &answered, i](bridge::Outcome o) {
                answers[i] = std::move(o);
                ++answered;
            });
        // GLib's monotonic clock counts microseconds, so this allows 60 seconds. Passing TRUE lets
        // an iteration sleep until a source is ready instead of spinning.
        gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
        while (answered < requests.size() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
        EXPECT_EQ(answered, requests.size());
        return answers;
    }

    static constexpr const char* kDb = "sqlite:houndlog.db";
    test::TempDir dir;
    std::unique_ptr<app::Host> host;  // declared after dir: stops before D goes
};

// Loading is repeatable: a second load of an open database, or six at the same moment, gives back
// the same identifier and no error.
TEST_F(SqlChannel, LoadAnswersTheIdentifierEveryTime) {
    EXPECT_EQ(ok("load", {{"db", kDb}}), kDb);
    EXPECT_EQ(ok("load", {{"db", kDb}}), kDb);
    // Several first uses of the page at the same moment.
    auto answers = call_all(std::vector<std::string>(6, request("load", {{"db", kDb}})));
    // The whole envelope is compared, so each of the six callers must get the plain identifier and
    // nothing more.
    for (const auto& a : answers) EXPECT_EQ(a.envelope(), R"({"ok":"sqlite:houndlog.db"})");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "houndlog.db"));
    // Every connection enforces foreign keys and syncs its write-ahead log on commit.
    EXPECT_EQ(select("PRAGMA foreign_keys"), json::parse(R"([{"foreign_keys":1}])"));
    EXPECT_EQ(select("PRAGMA journal_mode"), json::parse(R"([{"journal_mode":"wal"}])"));
    // SQLite reports the FULL setting as 2. In write-ahead mode that is the level that syncs the
    // log at each commit.
    EXPECT_EQ(select("PRAGMA synchronous"), json::parse(R"([{"synchronous":2}])"));
}

TEST_F(SqlChannel, LoadOpensOtherFilesOnlyInsideD) {
    // A bare file name is accepted even when the file does not exist yet, and loading it creates
    // the file in the data directory.
    EXPECT_EQ(ok("load", {{"db", "sqlite:scratch.db"}}), "sqlite:scratch.db");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "scratch.db"));
    // Only the application's database is migrated.
    EXPECT_NE(err("select", {{"db", "sqlite:scratch.db"}, {"query", "SELECT * FROM sessions"}}).find("no such table"),
              std::string::npos);
    EXPECT_EQ(ok("select", {{"db", "sqlite:scratch.db"}, {"query", "PRAGMA foreign_keys"}}),
              json::parse(R"([{"foreign_keys":1}])"));

    struct Case {
        json db;
        std::string error;
    };
    // Between them the rows cover a parent path, an absolute path that does point into the
    // directory, the two dots alone, an empty name, another scheme and a value that is not a
    // string. The expected text may be just a part of the answer, because the loop searches for
    // it.
    const std::vector<Case> refused{
        {"sqlite:../escape.db", "invalid database identifier `sqlite:../escape.db`: the name must be a file name"},
        {"sqlite:" + (dir.path() / "abs.db").string(), "the name must be a file name in the application data directory"},
        {"sqlite:..", "the name must be a file name"},
        {"sqlite:", "the name must be a file name"},
        {"postgres://localhost/x", "expected sqlite:<file name>"},
        {42, "missing or invalid `db`"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.db.dump());
        auto text = err("load", {{"db", c.db}});
        EXPECT_NE(text.find(c.error), std::string::npos) << text;
    }
    // A refusal has to come before the file is opened, otherwise SQLite would already have created
    // it.
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.db"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "abs.db"));
}

TEST_F(SqlChannel, ExecuteAnswersRowsAffectedAndLastInsertId) {
    struct Step {
        std::string query;
        json values;
        json answer;
    };
    // The steps share one database and build on each other, so their order matters. Each answer is
    // the pair of rows affected and last insert id: the UPDATE touches both rows and answers 2,
    // while the id stays at 2 from the INSERT before it. The text with three statements adds 1 + 1
    // + 1 to 3 and leaves the id at 4. Copying the four sessions into scratch gives that table's
    // rows the ids 1 to 4, hence 4 and 4.
    const std::vector<Step> steps{
        {"INSERT INTO sessions (notes) VALUES ($1)", {"first"}, {1, 1}},
        {"INSERT INTO sessions (notes) VALUES ($1)", {nullptr}, {1, 2}},
        {"UPDATE sessions SET duration_seconds = $1", {60}, {2, 2}},
        {"DELETE FROM sessions WHERE id = $1", {99}, {0, 2}},
        // A text of several statements: the changes add up.
        {"INSERT INTO sessions (notes) VALUES ('a'); INSERT INTO sessions (notes) VALUES ('b');"
         " UPDATE sessions SET notes = 'c' WHERE id = 1;",
         json::array(),
         {3, 4}},
        // SQLite remembers the last INSERT's count across other statements;
        // a statement that changed nothing must not report it again.
        {"CREATE TABLE scratch (x)", json::array(), {0, 4}},
        {"SELECT * FROM sessions", json::array(), {0, 4}},
        {"INSERT INTO scratch SELECT id FROM sessions", json::array(), {4, 4}},
        {"DELETE FROM sessions WHERE id > $1", {2}, {2, 4}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.query);
        EXPECT_EQ(execute(s.query, s.values), s.answer);
    }
    // Rows 3 and 4 were deleted by the last step. Both remaining rows have 60 because the UPDATE
    // ran when only they existed, and the null bound in the second step comes back as null.
    EXPECT_EQ(select("SELECT id, notes, duration_seconds FROM sessions ORDER BY id"),
              json::parse(R"([{"id":1,"notes":"c","duration_seconds":60},{"id":2,"notes":null,"duration_seconds":60}])"));
}

TEST_F(SqlChannel, ParametersBindByPosition) {
    struct Case {
        std::string query;
        json values;
        json row;
    };
    // A bare ? takes the number after the highest one used so far, so after ?1 it reads the second
    // value, 20. Booleans arrive as 1 and 0, surplus values are ignored, and a placeholder inside
    // quotes is plain text. The last number is 2 to the power 53 plus 1, which a double cannot
    // hold, so it survives only if integers are never passed through floating point.
    const std::vector<Case> cases{
        {"SELECT $1 AS a, $2 AS b, $1 AS c", {7, "x"}, {{"a", 7}, {"b", "x"}, {"c", 7}}},
        {"SELECT $2 AS a, $1 AS b", {1, 2}, {{"a", 2}, {"b", 1}}},
        {"SELECT ?1 AS a, ? AS b, ?1 AS c", {10, 20}, {{"a", 10}, {"b", 20}, {"c", 10}}},
        {"SELECT $1 AS n, $2 AS r, $3 AS t, $4 AS yes, $5 AS no",
         {nullptr, 0.25, "h\u00e9llo \"dog\"\n", true, false},
         {{"n", nullptr}, {"r", 0.25}, {"t", "h\u00e9llo \"dog\"\n"}, {"yes", 1}, {"no", 0}}},
        {"SELECT typeof($1) AS i, typeof($2) AS r, typeof($3) AS t, typeof($4) AS n",
         {3, 3.5, "3", nullptr},
         {{"i", "integer"}, {"r", "real"}, {"t", "text"}, {"n", "null"}}},
        {"SELECT $1 AS a", {1, 2, 3}, {{"a", 1}}},
        {"SELECT '$1' AS a", json::array(), {{"a", "$1"}}},
        {"SELECT $1 AS big", {9007199254740993LL}, {{"big", 9007199254740993LL}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // Each query yields exactly one row, so the expected object is wrapped in an array to
        // match the shape of a select's answer.
        EXPECT_EQ(select(c.query, c.values), json::array({c.row}));
    }
    // `values` may be left out for a statement without parameters.
    EXPECT_EQ(ok("select", {{"db", kDb}, {"query", "SELECT 1 AS one"}}), json::parse(R"([{"one":1}])"));

    // The same placeholder twice in a write.
    execute("INSERT INTO sessions (notes, started_at) VALUES ($1, $2)", {"n", "2024-05-01 10:00:00"});
    // The value n is used both to set the notes and to find the row. The row matches by its notes
    // alone, as its start time is not x, so one row changes and the last insert id is still 1.
    EXPECT_EQ(execute("UPDATE sessions SET notes = $1, ended_at = $2 WHERE notes = $1 OR started_at = $2", {"n", "x"}),
              json::array({1, 1}));
    EXPECT_EQ(select("SELECT notes, ended_at FROM sessions"), json::parse(R"([{"notes":"n","ended_at":"x"}])"));
}

TEST_F(SqlChannel, FailuresAnswerTheirText) {
    struct Case {
        std::string cmd;
        json args;
        std::string error;
    };
    // Texts that begin with "error returned from database" carry SQLite's own code and message;
    // the others are the service's answers about the request itself. Positions in values are
    // counted from 1. The nested json::array calls are there to make the single value an array,
    // which cannot be bound.
    const std::vector<Case> cases{
        {"select", {{"db", kDb}, {"query", "SELEC 1"}}, "error returned from database: (code: 1) near \"SELEC\": syntax error"},
        {"select", {{"db", kDb}, {"query", "SELECT * FROM nowhere"}}, "error returned from database: (code: 1) no such table: nowhere"},
        {"execute", {{"db", kDb}, {"query", "INSERT INTO sessions (nope) VALUES (1)"}, {"values", json::array()}},
         "error returned from database: (code: 1) table sessions has no column named nope"},
        {"select", {{"db", kDb}, {"query", "SELECT $2 AS a"}, {"values", {1}}}, "no value for parameter $2: `values` holds 1"},
        {"select", {{"db", kDb}, {"query", "SELECT :name"}, {"values", {1}}},
         "unsupported parameter :name: parameters are numbered from $1 and bound by position from `values`"},
        {"select", {{"db", kDb}, {"query", "SELECT $1"}, {"values", json::array({json::array({1, 2})})}},
         "unsupported value at position 1 of `values`: expected a number, a string or null, got array"},
        {"select", {{"db", kDb}, {"query", "SELECT 1"}, {"values", "1"}}, "missing or invalid `values`"},
        {"execute", {{"db", kDb}, {"values", json::array()}}, "missing or invalid `query`"},
        {"select", {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}}, "database sqlite:other.db not loaded"},
        {"select", {{"query", "SELECT 1"}}, "missing or invalid `db`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        // Here the whole text is compared, not a part of it, so any change of wording in an answer
        // shows up in this test.
        EXPECT_EQ(err(c.cmd, c.args), c.error);
    }
    // A text that fails midway keeps the statements before the failure.
    EXPECT_NE(err("execute", {{"db", kDb}, {"query", "INSERT INTO sessions (notes) VALUES ('kept'); INSERT INTO x VALUES (1)"}})
                  .find("no such table: x"),
              std::string::npos);
    // Outside a transaction each statement commits by itself, so the first INSERT stays although
    // the call as a whole was answered with an error.
    EXPECT_EQ(select("SELECT notes FROM sessions"), json::parse(R"([{"notes":"kept"}])"));
}

// The page's one connection is shared by every later call: a text that opens
// a transaction and then fails must not leave it open, or nothing written
// afterwards would ever reach the file.
TEST_F(SqlChannel, AFailedTextRollsBackTheTransactionItOpened) {
    execute("CREATE TABLE probe (x INTEGER)");
    // The first text fails on a missing table. The second fails on a parameter that has no value,
    // after its INSERT has already run, so the rollback has to cover errors from binding as well
    // as errors from SQLite.
    for (const char* text : {"BEGIN; INSERT INTO probe VALUES (1); INSERT INTO nowhere VALUES (2); COMMIT;",
                             "BEGIN IMMEDIATE; INSERT INTO probe VALUES (1); SELECT $9;"}) {
        SCOPED_TRACE(text);
        err("execute", {{"db", kDb}, {"query", text}, {"values", json::array()}});
    }
    // A select can open a transaction too, so the same rule is checked on that command.
    err("select", {{"db", kDb}, {"query", "BEGIN; SELECT * FROM nowhere"}, {"values", json::array()}});
    // This write is the probe: if one of the failed texts had left its transaction open, the row
    // would land inside it and stay invisible to the connection opened below.
    execute("INSERT INTO probe VALUES (3)");

    // Another connection sees only what was committed.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir.path() / "houndlog.db").c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT group_concat(x) FROM probe", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // An aggregate without GROUP BY gives one row even for an empty table, with NULL as its value.
    // That is why the step above can demand a row while the text here may still be null.
    const unsigned char* seen = sqlite3_column_text(stmt, 0);
    // Only the 3 may be there, since both rows holding 1 were rolled back. The text is copied into
    // a string here because the pointer dies with the statement.
    EXPECT_EQ(std::string(seen ? reinterpret_cast<const char*>(seen) : "(nothing)"), "3");
    // The statement goes first: sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(stmt);
    sqlite3_close(other);

    // A transaction the page opened in an earlier call is the page's own to end.
    execute("BEGIN");
    // This text fails inside a transaction it did not open, so the error must leave that
    // transaction alone. Were it rolled back here, the COMMIT in the next call would find nothing
    // to commit and fail.
    err("execute", {{"db", kDb}, {"query", "INSERT INTO nowhere VALUES (1)"}, {"values", json::array()}});
    execute("INSERT INTO probe VALUES (4); COMMIT");
    // The two rows are the 3 from before and the 4 just committed.
    EXPECT_EQ(select("SELECT count(*) AS n FROM probe"), json::parse(R"([{"n":2}])"));
}

TEST_F(SqlChannel, SelectRowsAreKeyedByColumnNameWithTheLaterDuplicateWinning) {
    execute("INSERT INTO sessions (id, started_at, ended_at, duration_seconds) VALUES (5, '2024-05-01 10:00:00', "
            "'2024-05-01 11:00:00', 3600)");
    // The stats row has id 42 and the session id 5, so the value that comes out under the shared
    // name tells which column won.
    execute("INSERT INTO session_stats (id, session_id, total_vocalizations, vocalizations_per_minute, quiet_ratio)"
            " VALUES (42, 5, 3, 0.05, 0.975)");
    // This goes through sql() rather than select() because the raw text is needed: a parsed object
    // holds each key once and would hide a repeated one.
    auto answer = sql("select", {{"db", kDb},
                                 {"query", "SELECT s.*, st.* FROM sessions s INNER JOIN session_stats st ON s.id = "
                                           "st.session_id WHERE s.ended_at IS NOT NULL AND s.hidden = 0"},
                                 {"values", json::array()}});
    ASSERT_TRUE(answer.ok) << answer.body;
    // The row carries `id` once: the stats row's.
    EXPECT_EQ(answer.body.find("\"id\":"), answer.body.rfind("\"id\":")) << answer.body;
    auto rows = json::parse(answer.body);
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    EXPECT_EQ(row["id"], 42);
    EXPECT_EQ(row["session_id"], 5);
    // The session's other columns must survive the join; only the shared name is replaced.
    EXPECT_EQ(row["started_at"], "2024-05-01 10:00:00");
    EXPECT_EQ(row["duration_seconds"], 3600);
    EXPECT_TRUE(row["notes"].is_null());
    EXPECT_TRUE(row["title"].is_null());
    EXPECT_EQ(row["hidden"], 0);
    // From here on the columns were left out of the INSERT, so these checks pin the schema's
    // defaults: some are null and some are a real zero or one.
    EXPECT_TRUE(row["time_to_first_seconds"].is_null());
    EXPECT_DOUBLE_EQ(row["quiet_ratio"].get<double>(), 0.975);
    EXPECT_DOUBLE_EQ(row["longest_quiet_streak_seconds"].get<double>(), 0.0);
    EXPECT_TRUE(row["recording_start_ms"].is_null());
    EXPECT_EQ(row["unheard_seconds"], 0);
    EXPECT_TRUE(row["unheard_reason"].is_null());
    EXPECT_EQ(row["monitored"], 1);
    EXPECT_TRUE(row["planned_seconds"].is_null());
    EXPECT_TRUE(row["context_note"].is_null());
    // The two tables have 19 and 10 columns and share the name id, which leaves 28 keys. A
    // migration that adds a column to either table has to change this sum.
    EXPECT_EQ(row.size(), 19u + 10u - 1u);

    // A blob is answered as an array of byte values: 00, ff and 10 in hexadecimal become 0, 255
    // and 16.
    EXPECT_EQ(select("SELECT x'00ff10' AS b, 1.5 AS r"), json::parse(R"([{"b":[0,255,16],"r":1.5}])"));
    // No match is an empty array, never null, so the page can loop over the answer without a
    // check.
    EXPECT_EQ(select("SELECT * FROM sessions WHERE id = $1", {404}), json::array());
}

TEST_F(SqlChannel, CloseForgetsTheDatabaseUntilTheNextLoad) {
    execute("INSERT INTO sessions (notes) VALUES ('before close')");
    // A successful close has nothing to report and answers null. Closing the same database again
    // is an error, as the check further down shows.
    EXPECT_EQ(ok("close", {{"db", kDb}}), nullptr);
    EXPECT_EQ(err("select", {{"db", kDb}, {"query", "SELECT 1"}}), "database sqlite:houndlog.db not loaded");
    EXPECT_EQ(err("close", {{"db", kDb}}), "database sqlite:houndlog.db not loaded");

    EXPECT_EQ(ok("load", {{"db", kDb}}), kDb);
    // Closing drops the connection but not the data: the row is read back through a newly opened
    // one.
    EXPECT_EQ(select("SELECT notes FROM sessions"), json::parse(R"([{"notes":"before close"}])"));

    // Without `db` every database is closed.
    ok("load", {{"db", "sqlite:scratch.db"}});
    // An empty argument object is enough to close both databases, and each of them then answers as
    // not loaded.
    EXPECT_EQ(ok("close", json::object()), nullptr);
    EXPECT_EQ(err("select", {{"db", "sqlite:scratch.db"}, {"query", "SELECT 1"}}), "database sqlite:scratch.db not loaded");
    EXPECT_EQ(err("select", {{"db", kDb}, {"query", "SELECT 1"}}), "database sqlite:houndlog.db not loaded");
    EXPECT_EQ(ok("load", {{"db", kDb}}), kDb);
    EXPECT_EQ(select("SELECT count(*) AS n FROM sessions"), json::parse(R"([{"n":1}])"));
}

TEST_F(SqlChannel, ManyCallersAtOnceAreEachAnsweredWithTheirOwnResult) {
    // The events written below refer to session 1, and foreign keys are enforced, so it has to
    // exist first.
    execute("INSERT INTO sessions (id) VALUES (1)");
    constexpr int kCallers = 8, kEach = 40;
    std::vector<std::string> requests;
    std::vector<std::string> payload;  // per request; empty for reads
    // The callers are interleaved: one request of each, then the next round. That makes 320
    // requests, 40 of them reads by caller 0 and 280 writes.
    for (int i = 0; i < kEach; ++i)
        for (int c = 0; c < kCallers; ++c) {
            if (c == 0) {
                requests.push_back(request("select", {{"db", kDb}, {"query", "SELECT count(*) AS n FROM vocalization_events"}}));
                // The empty entry keeps payload in step with requests, so one index serves both as
                // well as the answers.
                payload.emplace_back();
                continue;
            }
            std::string p = "caller " + std::to_string(c) + " write " + std::to_string(i);
            // The offset is different for every write: round 2 of caller 3 gives 2 * 8 + 3 = 19.
            requests.push_back(request("execute", {{"db", kDb},
                                                   {"query", "INSERT INTO vocalization_events (session_id, session_offset_ms,"
                                                             " event_type, confidence, scores_json) VALUES ($1, $2, 'bark', 0.5, $3)"},
                                                   {"values", {1, i * kCallers + c, p}}}));
            payload.push_back(p);
        }
    // All requests are dispatched before the loop is spun, so later ones are queued while earlier
    // ones are still open.
    auto answers = call_all(requests);

    std::map<std::int64_t, std::string> written;
    std::int64_t last_count = -1;
    for (size_t i = 0; i < answers.size(); ++i) {
        ASSERT_TRUE(answers[i].ok) << answers[i].body;
        auto a = json::parse(answers[i].body);
        if (payload[i].empty()) {
            ASSERT_EQ(a.size(), 1u);
            // How many writes a read sees depends on timing, so only the range is checked here.
            EXPECT_GE(a[0]["n"].get<std::int64_t>(), 0);
            last_count = a[0]["n"];
            continue;
        }
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(a[0], 1);
        // emplace refuses a key that is already there, so two writers given the same row id fail
        // at this point.
        EXPECT_TRUE(written.emplace(a[1].get<std::int64_t>(), payload[i]).second) << "id answered twice: " << a[1];
    }
    EXPECT_GE(last_count, 0);
    // Each caller's lastInsertId names the row that caller wrote.
    auto rows = select("SELECT id, scores_json FROM vocalization_events");
    // Seven writing callers with 40 writes each make 280 rows; fewer would mean that a write was
    // answered as done but not stored.
    ASSERT_EQ(rows.size(), size_t((kCallers - 1) * kEach));
    // Matching ids to texts is the real check: an insert id read after another caller's INSERT
    // would pair a row with the wrong text. at() throws if a stored row's id was never answered to
    // anyone.
    for (const auto& r : rows) EXPECT_EQ(written.at(r["id"].get<std::int64_t>()), r["scores_json"]);
}

TEST_F(SqlChannel, ALongQueryDoesNotHoldUpTheMainLoop) {
    // The callback and the timer below hold references to these locals, so the loop has to be spun
    // here, before the function returns.
    bool answered = false, ticked_first = false;
    host->dispatcher->dispatch(
        request("select", {{"db", kDb},
                           {"query", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000)"
                                     " SELECT sum(i) AS s FROM n"}}),
        [&](bridge::Outcome o) {
            // The sum of 1 to 3000000 is 3000000 * 3000001 / 2 = 4500001500000. The large count is
            // there only to keep the query busy for longer than the timer needs.
            EXPECT_EQ(o.envelope(), R"({"ok":[{"s":4500001500000}]})");
            answered = true;
        });
    EXPECT_FALSE(answered) << "the query ran inside dispatch, on the main thread";
    // GLib takes a plain function pointer, so the lambda captures nothing and gets its flag
    // through the data pointer. It fires once, after 5 milliseconds, and then removes itself.
    g_timeout_add(5, [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &ticked_first);
    bool ticked_before_answer = false;
    gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (!answered && g_get_monotonic_time() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        // Both flags are looked at after each iteration, so a tick counts only if the answer was
        // still outstanding when that iteration ended.
        if (ticked_first && !answered) ticked_before_answer = true;
    }
    ASSERT_TRUE(answered);
    EXPECT_TRUE(ticked_before_answer) << "the main loop did not run while the query did";
}

// The schema's rules as the page meets them through the channel.
using SqlSchema = SqlChannel;

TEST_F(SqlSchema, NewRowsGetTheirDefaults) {
    // Element 1 of an execute answer is the last insert id, which is then used to read back just
    // this row.
    auto id = execute("INSERT INTO sessions (notes) VALUES ($1)", {nullptr})[1];
    auto row = select("SELECT * FROM sessions WHERE id = $1", json::array({id}));
    ASSERT_EQ(row.size(), 1u);
    // regex_match has to cover the whole string, so a time zone or fractions of a second at the
    // end would fail.
    EXPECT_TRUE(std::regex_match(row[0]["started_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    for (const char* col : {"ended_at", "notes", "duration_seconds", "title"}) EXPECT_TRUE(row[0][col].is_null()) << col;
    EXPECT_EQ(row[0]["hidden"], 0);

    execute("INSERT INTO pet_profile (id, name) VALUES (1, 'Rex')");
    auto pet = select("SELECT * FROM pet_profile");
    EXPECT_EQ(pet[0]["telemetry_enabled"], 0);
    EXPECT_EQ(pet[0]["created_at"], pet[0]["updated_at"]);
}

TEST_F(SqlSchema, DeletingASessionCascadesToItsEventsAndStatistics) {
    // The second session is the control: its event and its statistics must still be there after
    // the first one is deleted.
    execute("INSERT INTO sessions (id) VALUES (1), (2)");
    execute("INSERT INTO vocalization_events (session_id, session_offset_ms, event_type, confidence)"
            " VALUES (1, 100, 'bark', 0.9), (1, 5000, 'howl', 0.6), (2, 700, 'whimper', 0.4)");
    execute("INSERT INTO session_stats (session_id, total_vocalizations) VALUES (1, 2), (2, 1)");

    // SQLite does not count rows removed by a foreign key action, so the answer is 1 although two
    // events and a statistics row go with the session.
    EXPECT_EQ(execute("DELETE FROM sessions WHERE id = $1", {1})[0], 1);
    EXPECT_EQ(select("SELECT session_id FROM vocalization_events"), json::parse(R"([{"session_id":2}])"));
    EXPECT_EQ(select("SELECT session_id FROM session_stats"), json::parse(R"([{"session_id":2}])"));
}

TEST_F(SqlSchema, ConstraintsRefuseBadRowsAndKeepTheGoodOnes) {
    execute("INSERT INTO sessions (id) VALUES (1)");
    execute("INSERT INTO session_stats (session_id) VALUES (1)");
    execute("INSERT INTO pet_profile (id, name) VALUES (1, 'Rex')");
    struct Case {
        std::string insert;
        std::string error;
    };
    // The codes are SQLite's extended ones: the low byte is 19, the general constraint error, and
    // the rest names the kind. A CHECK gives 256 + 19 = 275 and a foreign key 3 * 256 + 19 = 787.
    // A repeated primary key and a repeated unique column share one wording but differ in code,
    // 1555 against 2067.
    const std::vector<Case> cases{
        {"INSERT INTO pet_profile (id, name) VALUES (2, 'Max')", "(code: 275) CHECK constraint failed: id = 1"},
        {"INSERT INTO pet_profile (id, name) VALUES (1, 'Max')", "(code: 1555) UNIQUE constraint failed: pet_profile.id"},
        {"INSERT INTO session_stats (session_id) VALUES (1)", "(code: 2067) UNIQUE constraint failed: session_stats.session_id"},
        {"INSERT INTO vocalization_events (session_id, session_offset_ms, event_type, confidence)"
         " VALUES (99, 0, 'bark', 0.5)",
         "(code: 787) FOREIGN KEY constraint failed"},
        {"INSERT INTO session_stats (session_id) VALUES (99)", "(code: 787) FOREIGN KEY constraint failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.insert);
        EXPECT_EQ(err("execute", {{"db", kDb}, {"query", c.insert}, {"values", json::array()}}),
                  "error returned from database: " + c.error);
    }
    // The name is still Rex, so the refused INSERT with the same id did not replace the row.
    EXPECT_EQ(select("SELECT id, name FROM pet_profile"), json::parse(R"([{"id":1,"name":"Rex"}])"));
    EXPECT_EQ(select("SELECT session_id FROM session_stats"), json::parse(R"([{"session_id":1}])"));
    EXPECT_EQ(select("SELECT count(*) AS n FROM vocalization_events"), json::parse(R"([{"n":0}])"));
}

}  // namespace
}  // namespace hl
