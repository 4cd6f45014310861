// The schema's migration texts and the migrator, on real database files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/migrations.h"
#include "db/migrator.h"
#include "db/sqlite.h"
#include "test_support.h"

namespace hl {
namespace {

using db::Migration;

// Two hex digits per byte, high half first, so the byte 0xcb gives "cb". With a size of 0 the
// pointer is never read, so an empty blob that arrives as a null pointer gives an empty string.
std::string hex(const void* data, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    auto* p = static_cast<const unsigned char*>(data);
    // The bytes are read as unsigned char: a signed 0xcb would shift to a negative number and
    // index before the start of the digits.
    for (size_t i = 0; i < size; ++i) out += {digits[p[i] >> 4], digits[p[i] & 15]};
    return out;
}

// Rows of a query as text, one string per row with columns joined by '|'.
std::vector<std::string> rows(sqlite3* db, const std::string& sql) {
    auto stmt = db::prepare(db, sql.c_str());
    std::vector<std::string> out;
    // Declared outside the loop because the last step result is still needed after it, to tell the
    // end of the rows from an error.
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(stmt.get()); ++c) {
            if (c) row += '|';
            // SQLite hands back a null pointer for an SQL NULL, which turns into the word NULL
            // here. A text column holding the word 'NULL' would look the same, so queries that
            // care wrap the column in quote(). The text is copied at once because the pointer does
            // not outlive the next step.
            auto* text = sqlite3_column_text(stmt.get(), c);
            row += text ? reinterpret_cast<const char*>(text) : "NULL";
        }
        out.push_back(row);
    }
    // A query that breaks off halfway must not pass for a short result, so anything but a normal
    // end throws.
    if (rc != SQLITE_DONE) throw db::SqlError(db, rc);
    return out;
}

// "1" to "N" for the N migrations the app ships (each with `suffix`): the
// table of exact texts above pins the list itself, so a database test need
// not be edited for each migration appended.
std::vector<std::string> every_version(const std::string& suffix = "") {
    // With the suffix ":-1" the result runs "1:-1", "2:-1" and so on, in list order. Queries
    // compared with it sort by the version number, since sorting as text would put 10 before 2.
    std::vector<std::string> out;
    for (const auto& m : db::houndlog_migrations()) out.push_back(std::to_string(m.version) + suffix);
    return out;
}

// Column names in table order. ALTER TABLE ADD COLUMN appends at the end, so the order also shows
// in which order the migrations ran. The table name is pasted into the SQL, so pass plain literals
// only; a table that does not exist gives an empty list.
std::vector<std::string> columns(sqlite3* db, const std::string& table) {
    return rows(db, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// A copy of the first n migrations, used to build a database as an older build would have left it.
// n must not exceed the length of the shipped list, as nothing checks it here.
std::vector<Migration> first(size_t n) {
    const auto& all = db::houndlog_migrations();
    return {all.begin(), all.begin() + long(n)};
}

// Builds a text from (leading blanks, text) lines joined by line feeds.
std::string from_lines(const std::vector<std::pair<int, std::string>>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The line feed goes between lines and not after the last one. A closing entry of {12, ""}
        // therefore ends the text with a line feed and twelve blanks.
        if (i) out += '\n';
        out += std::string(size_t(lines[i].first), ' ') + lines[i].second;
    }
    return out;
}

// A database stores the SHA-384 digest of each text it has applied, and the migrator compares it
// on the next start. Changing even a blank in a shipped text makes existing databases refuse to
// open, so schema changes belong in a new migration at the end, with a new entry here.
TEST(Migrations, TextsAreExactlyTheRecordedOnes) {
    // The first entry is an empty line, so the text starts with a line feed. The indentation is
    // part of the digested text and must stay as it is, however odd it looks. Joining the lines
    // here keeps the expected text free of this source file's own line endings.
    const std::string v1 = from_lines({
        {0, ""},
        {16, "CREATE TABLE IF NOT EXISTS sessions ("},
        {20, "id INTEGER PRIMARY KEY AUTOINCREMENT,"},
        {20, "started_at TEXT NOT NULL DEFAULT (datetime('now')),"},
        {20, "ended_at TEXT,"},
        {20, "notes TEXT,"},
        {20, "duration_seconds INTEGER"},
        {16, ");"},
        {0, ""},
        {16, "CREATE TABLE IF NOT EXISTS vocalization_events ("},
        {20, "id INTEGER PRIMARY KEY AUTOINCREMENT,"},
        {20, "session_id INTEGER NOT NULL,"},
        {20, "timestamp TEXT NOT NULL DEFAULT (datetime('now')),"},
        {20, "session_offset_ms INTEGER NOT NULL,"},
        {20, "event_type TEXT NOT NULL,"},
        {20, "confidence REAL NOT NULL,"},
        {20, "clip_path TEXT,"},
        {20, "FOREIGN KEY (session_id) REFERENCES sessions(id) ON DELETE CASCADE"},
        {16, ");"},
        {0, ""},
        {16, "CREATE TABLE IF NOT EXISTS session_stats ("},
        {20, "id INTEGER PRIMARY KEY AUTOINCREMENT,"},
        {20, "session_id INTEGER NOT NULL UNIQUE,"},
        {20, "total_vocalizations INTEGER NOT NULL DEFAULT 0,"},
        {20, "vocalizations_per_minute REAL NOT NULL DEFAULT 0.0,"},
        {20, "time_to_first_seconds REAL,"},
        {20, "longest_quiet_streak_seconds REAL NOT NULL DEFAULT 0.0,"},
        {20, "quiet_ratio REAL NOT NULL DEFAULT 1.0,"},
        {20, "bark_count INTEGER NOT NULL DEFAULT 0,"},
        {20, "howl_count INTEGER NOT NULL DEFAULT 0,"},
        {20, "whimper_count INTEGER NOT NULL DEFAULT 0,"},
        {20, "FOREIGN KEY (session_id) REFERENCES sessions(id) ON DELETE CASCADE"},
        {16, ");"},
        {0, ""},
        {16, "CREATE INDEX IF NOT EXISTS idx_events_session ON vocalization_events(session_id);"},
        {16, "CREATE INDEX IF NOT EXISTS idx_events_timestamp ON vocalization_events(timestamp);"},
        {16, "CREATE INDEX IF NOT EXISTS idx_stats_session ON session_stats(session_id);"},
        {12, ""},
    });
    // Same layout as version 1: a leading line feed, blanks in front of every statement and twelve
    // blanks at the end, all of which count towards the digest.
    const std::string v2 = from_lines({
        {0, ""},
        {16, "ALTER TABLE sessions ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0;"},
        {0, ""},
        {16, "CREATE TABLE IF NOT EXISTS pet_profile ("},
        {20, "id INTEGER PRIMARY KEY CHECK (id = 1),"},
        {20, "name TEXT NOT NULL DEFAULT '',"},
        {20, "breed TEXT,"},
        {20, "birthdate TEXT,"},
        {20, "photo_path TEXT,"},
        {20, "created_at TEXT NOT NULL DEFAULT (datetime('now')),"},
        {20, "updated_at TEXT NOT NULL DEFAULT (datetime('now'))"},
        {16, ");"},
        {12, ""},
    });
    // What one shipped migration must look like. The byte count is written down separately from
    // the text, so an edit made alike in the list and in this table still fails if it changes the
    // length.
    struct Expected {
        std::int64_t version;
        std::string description;
        std::string sql;
        size_t bytes;
    };
    // One entry per shipped migration, in list order. The byte counts include the line feeds
    // between statements but no final one: version 6 is 59 bytes, one line feed and 67 bytes, 127
    // in all.
    const std::vector<Expected> expected{
        {1, "create sessions and vocalization_events tables", v1, 1934},
        {2, "add hidden column and pet_profile table", v2, 531},
        {3, "add scores_json column to vocalization_events",
         "ALTER TABLE vocalization_events ADD COLUMN scores_json TEXT;", 60},
        {4, "add title column to sessions", "ALTER TABLE sessions ADD COLUMN title TEXT;", 43},
        {5, "add telemetry_enabled column to pet_profile",
         "ALTER TABLE pet_profile ADD COLUMN telemetry_enabled INTEGER NOT NULL DEFAULT 0;", 80},
        {6, "add recording timing columns",
         "ALTER TABLE sessions ADD COLUMN recording_start_ms INTEGER;\n"
         "ALTER TABLE vocalization_events ADD COLUMN sound_offset_ms INTEGER;",
         127},
        {7, "add listening gap columns",
         "ALTER TABLE sessions ADD COLUMN unheard_seconds INTEGER NOT NULL DEFAULT 0;\n"
         "ALTER TABLE sessions ADD COLUMN unheard_reason TEXT;\n"
         "ALTER TABLE sessions ADD COLUMN monitored INTEGER NOT NULL DEFAULT 1;",
         198},
        {8, "add distress_episodes table",
         "CREATE TABLE distress_episodes (\n"
         "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
         "    session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,\n"
         "    start_ms INTEGER NOT NULL,\n"
         "    end_ms INTEGER,\n"
         "    vocalization_count INTEGER NOT NULL,\n"
         "    types TEXT NOT NULL,\n"
         "    alert_status TEXT CHECK (alert_status IN ('sent', 'cooldown', 'quiet', 'off')),\n"
         "    alert_at TEXT,\n"
         "    cut_by_session_end INTEGER NOT NULL DEFAULT 0\n"
         ");\n"
         "CREATE INDEX idx_episodes_session ON distress_episodes(session_id);",
         490},
        {9, "add training plan and session context columns",
         "ALTER TABLE sessions ADD COLUMN planned_seconds INTEGER CHECK (planned_seconds BETWEEN 30 AND 28800);\n"
         "ALTER TABLE sessions ADD COLUMN owner_verdict TEXT CHECK (owner_verdict IN ('fine', 'stress'));\n"
         "ALTER TABLE sessions ADD COLUMN owner_stress_seconds INTEGER;\n"
         "ALTER TABLE sessions ADD COLUMN context_who_left TEXT;\n"
         "ALTER TABLE sessions ADD COLUMN context_exercise TEXT CHECK (context_exercise IN ('none', 'walk', 'play', 'training'));\n"
         "ALTER TABLE sessions ADD COLUMN context_meal INTEGER CHECK (context_meal IN (0, 1));\n"
         "ALTER TABLE sessions ADD COLUMN context_medication TEXT;\n"
         "ALTER TABLE sessions ADD COLUMN context_note TEXT;",
         627},
        {10, "add vocalization correction and embedding columns",
         "ALTER TABLE vocalization_events ADD COLUMN corrected_type TEXT\n"
         "    CHECK (corrected_type IN ('bark', 'yip', 'howl', 'growl', 'whimper'));\n"
         "ALTER TABLE vocalization_events ADD COLUMN dismissed INTEGER NOT NULL DEFAULT 0 CHECK (dismissed IN (0, 1));\n"
         "ALTER TABLE vocalization_events ADD COLUMN probably_not INTEGER NOT NULL DEFAULT 0 CHECK (probably_not IN (0, 1));\n"
         "ALTER TABLE vocalization_events ADD COLUMN embedding_f16 TEXT;",
         424},
        {11, "add session_motion, restless_periods and sound_events tables",
         "CREATE TABLE session_motion (\n"
         "    session_id INTEGER PRIMARY KEY REFERENCES sessions(id) ON DELETE CASCADE,\n"
         "    per_second TEXT NOT NULL,\n"
         "    door_zone_per_second TEXT\n"
         ");\n"
         "CREATE TABLE restless_periods (\n"
         "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
         "    session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,\n"
         "    start_ms INTEGER NOT NULL,\n"
         "    end_ms INTEGER NOT NULL\n"
         ");\n"
         "CREATE INDEX idx_restless_session ON restless_periods(session_id);\n"
         "CREATE TABLE sound_events (\n"
         "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
         "    session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,\n"
         "    offset_ms INTEGER NOT NULL,\n"
         "    kind TEXT NOT NULL CHECK (kind IN ('scratch', 'knock', 'door', 'destruction')),\n"
         "    confidence REAL NOT NULL\n"
         ");\n"
         "CREATE INDEX idx_sound_events_session ON sound_events(session_id);",
         808},
    };
    const auto& list = db::houndlog_migrations();
    // Must be an ASSERT: the loop below indexes both lists with the same i, and a longer shipped
    // list would read past the end of the expected one.
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE("version " + std::to_string(expected[i].version));
        EXPECT_EQ(list[i].version, expected[i].version);
        EXPECT_EQ(list[i].description, expected[i].description);
        EXPECT_EQ(list[i].sql, expected[i].sql);
        EXPECT_EQ(list[i].sql.size(), expected[i].bytes);
        // A source file saved with CRLF line endings could slip carriage returns into a multi-line
        // text. The SQL would still run, but its digest would no longer match the one stored in
        // existing databases.
        EXPECT_EQ(list[i].sql.find('\r'), std::string_view::npos);
    }
}

// The stored checksums rest on this function, so it is checked against a known digest and not only
// against itself. SHA-384 gives 48 bytes, hence 96 hex digits, split over two literals of 64 and
// 32.
TEST(Migrations, Sha384MatchesTheStandardTestVector) {
    auto d = db::sha384("abc");
    EXPECT_EQ(hex(d.data(), d.size()),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
              "8086072ba1e7cc2358baeca134c825a7");
}

TEST(Migrations, FreshDatabaseGetsEverySchemaObjectAndABookkeepingRowEach) {
    // The directory is declared before the connection. Locals are destroyed in reverse order, so
    // the connection goes first and the directory holding its file after it.
    test::TempDir dir;
    auto conn = db::open_connection(dir.path() / "houndlog.db");
    db::apply_migrations(conn.get(), db::houndlog_migrations());

    // The filter drops SQLite's own objects, such as sqlite_sequence, which AUTOINCREMENT creates,
    // and the automatic index behind a UNIQUE column. Sorting by type puts the indexes before the
    // tables.
    EXPECT_EQ(rows(conn.get(),
                   "SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name"),
              (std::vector<std::string>{"index:idx_episodes_session", "index:idx_events_session",
                                        "index:idx_events_timestamp", "index:idx_restless_session",
                                        "index:idx_sound_events_session", "index:idx_stats_session",
                                        "table:_sqlx_migrations", "table:distress_episodes", "table:pet_profile",
                                        "table:restless_periods", "table:session_motion", "table:session_stats",
                                        "table:sessions", "table:sound_events", "table:vocalization_events"}));
    // The first five columns come from version 1, followed by hidden (2), title (4),
    // recording_start_ms (6), three columns from version 7 and eight from version 9.
    EXPECT_EQ(columns(conn.get(), "sessions"),
              (std::vector<std::string>{"id", "started_at", "ended_at", "notes", "duration_seconds", "hidden", "title",
                                        "recording_start_ms", "unheard_seconds", "unheard_reason", "monitored",
                                        "planned_seconds", "owner_verdict", "owner_stress_seconds", "context_who_left",
                                        "context_exercise", "context_meal", "context_medication", "context_note"}));
    // Seven columns from version 1, then scores_json (3), sound_offset_ms (6) and four from
    // version 10.
    EXPECT_EQ(columns(conn.get(), "vocalization_events"),
              (std::vector<std::string>{"id", "session_id", "timestamp", "session_offset_ms", "event_type", "confidence",
                                        "clip_path", "scores_json", "sound_offset_ms", "corrected_type", "dismissed",
                                        "probably_not", "embedding_f16"}));
    EXPECT_EQ(columns(conn.get(), "distress_episodes"),
              (std::vector<std::string>{"id", "session_id", "start_ms", "end_ms", "vocalization_count", "types",
                                        "alert_status", "alert_at", "cut_by_session_end"}));
    EXPECT_EQ(columns(conn.get(), "pet_profile"),
              (std::vector<std::string>{"id", "name", "breed", "birthdate", "photo_path", "created_at", "updated_at",
                                        "telemetry_enabled"}));
    EXPECT_EQ(columns(conn.get(), "_sqlx_migrations"),
              (std::vector<std::string>{"version", "description", "installed_on", "success", "checksum",
                                        "execution_time"}));

    // The columns are read below by position, from 0 for version to 5 for installed_on, so the
    // order in this SELECT and the numbers must change together.
    auto stmt = db::prepare(conn.get(),
                            "SELECT version, description, success, checksum, execution_time, installed_on "
                            "FROM _sqlx_migrations ORDER BY version");
    // Walks the shipped list and the stored rows side by side, one step per migration. This works
    // because both are in ascending version order.
    for (const auto& m : db::houndlog_migrations()) {
        // An ASSERT, because reading columns when there is no current row is undefined in SQLite.
        ASSERT_EQ(sqlite3_step(stmt.get()), SQLITE_ROW);
        SCOPED_TRACE("version " + std::to_string(m.version));
        EXPECT_EQ(sqlite3_column_int64(stmt.get(), 0), m.version);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1))), m.description);
        EXPECT_EQ(sqlite3_column_int64(stmt.get(), 2), 1);
        auto digest = db::sha384(m.sql);
        // SQLite converts between types on request, so a digest stored as text could also be read
        // as a blob. The type is therefore checked before the bytes are fetched.
        ASSERT_EQ(sqlite3_column_type(stmt.get(), 3), SQLITE_BLOB);
        // Comparing as hex checks length and content in one go, and a failure prints two readable
        // strings.
        EXPECT_EQ(hex(sqlite3_column_blob(stmt.get(), 3), size_t(sqlite3_column_bytes(stmt.get(), 3))),
                  hex(digest.data(), digest.size()));
        EXPECT_GE(sqlite3_column_int64(stmt.get(), 4), 0) << "the real time replaces -1";
        // Ten characters of date, one blank and eight of time make 19.
        EXPECT_EQ(sqlite3_column_bytes(stmt.get(), 5), 19) << "YYYY-MM-DD HH:MM:SS";
    }
    // The loop stops after the last shipped migration, so only this step would notice a surplus
    // row.
    EXPECT_EQ(sqlite3_step(stmt.get()), SQLITE_DONE);

    // Opening again applies nothing and changes nothing.
    auto before = rows(conn.get(), "SELECT version, execution_time, installed_on FROM _sqlx_migrations");
    // The second run finds a matching row for every version. Equal times and dates afterwards show
    // that the rows were neither replaced nor updated.
    db::apply_migrations(conn.get(), db::houndlog_migrations());
    EXPECT_EQ(rows(conn.get(), "SELECT version, execution_time, installed_on FROM _sqlx_migrations"), before);
}

// The row goes in with an execution time of -1, which is replaced once the migration's real time
// is known. The final table no longer shows the first value, so a trigger has to catch it.
TEST(Migrations, BookkeepingRowIsWrittenWithMinusOneThenTheRealTime) {
    test::TempDir dir;
    auto conn = db::open_connection(dir.path() / "houndlog.db");
    // The bookkeeping table is only created when missing, so a test can
    // provide it with a trigger that records each row as first inserted.
    db::exec(conn.get(),
             "CREATE TABLE _sqlx_migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL,"
             " installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL,"
             " checksum BLOB NOT NULL, execution_time BIGINT NOT NULL);"
             "CREATE TABLE inserted (version, execution_time);"
             "CREATE TRIGGER record AFTER INSERT ON _sqlx_migrations BEGIN"
             " INSERT INTO inserted VALUES (NEW.version, NEW.execution_time); END;");
    // The trigger fires on INSERT only, so the copy in the inserted table keeps -1 when the
    // original row is updated later.
    db::apply_migrations(conn.get(), db::houndlog_migrations());
    EXPECT_EQ(rows(conn.get(), "SELECT version || ':' || execution_time FROM inserted ORDER BY version"),
              every_version(":-1"));
    // Counts the rows whose placeholder was replaced; it must be all of them.
    EXPECT_EQ(rows(conn.get(), "SELECT count(*) FROM _sqlx_migrations WHERE execution_time >= 0"),
              std::vector<std::string>{std::to_string(db::houndlog_migrations().size())});
}

// Plays the upgrade of a user's file: filled at version 2, closed, then opened by a build with the
// full list. Old values must survive, and new columns must take their defaults.
TEST(Migrations, DatabaseOfVersionsOneAndTwoIsRaisedKeepingItsRows) {
    test::TempDir dir;
    auto file = dir.path() / "houndlog.db";
    {
        // This connection ends with the block, so the upgrade below works on what was really
        // written to the file.
        auto conn = db::open_connection(file);
        auto two = first(2);
        db::apply_migrations(conn.get(), two);
        // Only columns that exist at version 2 may be named here; title, for example, arrives with
        // version 4.
        db::exec(conn.get(),
                 "INSERT INTO sessions (id, started_at, notes, duration_seconds, hidden)"
                 "  VALUES (7, '2024-01-02 03:04:05', 'old notes', 600, 1);"
                 "INSERT INTO vocalization_events (session_id, session_offset_ms, event_type, confidence, clip_path)"
                 "  VALUES (7, 1500, 'howl', 0.75, '/clips/7/clip_1500ms.mp4');"
                 "INSERT INTO pet_profile (id, name, breed) VALUES (1, 'Rex', 'Beagle');");
    }
    auto conn = db::open_connection(file);
    db::apply_migrations(conn.get(), db::houndlog_migrations());

    EXPECT_EQ(rows(conn.get(), "SELECT version FROM _sqlx_migrations ORDER BY version"),
              every_version());
    // quote() renders a real NULL as NULL but the text 'NULL' with quotes around it, so the two
    // cannot be confused. Columns added with a default show it in the old row, such as
    // unheard_seconds 0 and monitored 1; those without one are NULL.
    EXPECT_EQ(rows(conn.get(),
                   "SELECT id, started_at, notes, duration_seconds, hidden, quote(title), quote(recording_start_ms),"
                   " unheard_seconds, quote(unheard_reason), monitored FROM sessions"),
              std::vector<std::string>{"7|2024-01-02 03:04:05|old notes|600|1|NULL|NULL|0|NULL|1"});
    // The confidence 0.75 has an exact binary form, so it comes back as the same text. The two
    // zeros are the defaults of dismissed and probably_not.
    EXPECT_EQ(rows(conn.get(),
                   "SELECT session_id, session_offset_ms, event_type, confidence, clip_path, quote(scores_json),"
                   " quote(corrected_type), dismissed, probably_not, quote(embedding_f16) FROM vocalization_events"),
              std::vector<std::string>{"7|1500|howl|0.75|/clips/7/clip_1500ms.mp4|NULL|NULL|0|0|NULL"});
    EXPECT_EQ(rows(conn.get(), "SELECT id, name, breed, telemetry_enabled FROM pet_profile"),
              std::vector<std::string>{"1|Rex|Beagle|0"});
}

// The page deletes a session's rows itself, and the cascade stands behind it:
// the connection enforces foreign keys, so episodes never outlive their session.
TEST(Migrations, EpisodesGoWithTheirSessionAndKeepTheirAlertStatusToItsWords) {
    test::TempDir dir;
    auto conn = db::open_connection(dir.path() / "houndlog.db");
    db::apply_migrations(conn.get(), db::houndlog_migrations());
    // The third episode has no alert status. NULL passes the CHECK, because NULL IN (...) is
    // itself NULL and SQLite rejects a row only when the condition is false.
    db::exec(conn.get(),
             "INSERT INTO sessions (id) VALUES (1), (2);"
             "INSERT INTO distress_episodes (session_id, start_ms, vocalization_count, types, alert_status)"
             "  VALUES (1, 252000, 3, 'bark,howl', 'sent'), (1, 900000, 4, 'bark', 'cooldown'), (2, 1000, 3, 'yip', NULL);");
    EXPECT_EQ(rows(conn.get(), "SELECT quote(end_ms), cut_by_session_end FROM distress_episodes WHERE session_id = 2"),
              std::vector<std::string>{"NULL|0"});
    // SQLite leaves foreign keys off by default and switches them per connection, so this cascade
    // works only if open_connection turns them on.
    db::exec(conn.get(), "DELETE FROM sessions WHERE id = 1");
    EXPECT_EQ(rows(conn.get(), "SELECT session_id FROM distress_episodes"), std::vector<std::string>{"2"});

    // The updates need the episode of session 2 that survived the delete: on an empty table no
    // CHECK would run, and both this loop and the refusal below would prove nothing.
    for (const char* status : {"sent", "cooldown", "quiet", "off"}) {
        SCOPED_TRACE(status);
        db::exec(conn.get(), ("UPDATE distress_episodes SET alert_status = '" + std::string(status) + "'").c_str());
    }
    // A try block is used here and not EXPECT_THROW because the message matters too: a misspelt
    // column would also throw an SqlError, but not a CHECK failure.
    try {
        db::exec(conn.get(), "UPDATE distress_episodes SET alert_status = 'queued'");
        ADD_FAILURE() << "an unknown status was stored";
    } catch (const db::SqlError& e) {
        EXPECT_NE(std::string(e.what()).find("CHECK constraint failed"), std::string::npos) << e.what();
    }
    try {
        // All the required columns are filled with valid values, so the missing session 99 is the
        // only reason left for a refusal.
        db::exec(conn.get(),
                 "INSERT INTO distress_episodes (session_id, start_ms, vocalization_count, types) VALUES (99, 0, 3, 'bark')");
        ADD_FAILURE() << "an episode of no session was stored";
    } catch (const db::SqlError& e) {
        EXPECT_NE(std::string(e.what()).find("FOREIGN KEY constraint failed"), std::string::npos) << e.what();
    }
}

// A correction names one of the five types or none, and dismissing (like the
// detector's own doubt) is a flag:
// anything else would be a figure the statistics cannot place.
TEST(Migrations, CorrectionsTakeTheFiveTypesAndAFlagOnly) {
    test::TempDir dir;
    auto conn = db::open_connection(dir.path() / "houndlog.db");
    db::apply_migrations(conn.get(), db::houndlog_migrations());
    // The correction goes into a column of its own and the detector's type stays untouched, so the
    // row reads growl|whimper|1 afterwards.
    db::exec(conn.get(),
             "INSERT INTO sessions (id) VALUES (1);"
             "INSERT INTO vocalization_events (id, session_id, session_offset_ms, event_type, confidence)"
             "  VALUES (1, 1, 1000, 'growl', 0.6);"
             "UPDATE vocalization_events SET corrected_type = 'whimper', dismissed = 1 WHERE id = 1;");
    EXPECT_EQ(rows(conn.get(), "SELECT event_type, corrected_type, dismissed FROM vocalization_events"),
              std::vector<std::string>{"growl|whimper|1"});
    // Each statement breaks one constraint on the one stored event: a word outside the five types,
    // a flag above 1 and a flag below 0. A refused update leaves the row as it was, so the cases
    // do not affect each other.
    for (const char* bad : {"UPDATE vocalization_events SET corrected_type = 'snore'",
                            "UPDATE vocalization_events SET dismissed = 2",
                            "UPDATE vocalization_events SET probably_not = -1"}) {
        SCOPED_TRACE(bad);
        try {
            db::exec(conn.get(), bad);
            ADD_FAILURE() << "stored";
        } catch (const db::SqlError& e) {
            EXPECT_NE(std::string(e.what()).find("CHECK constraint failed"), std::string::npos) << e.what();
        }
    }
}

TEST(Migrations, MotionPeriodsAndSoundsGoWithTheirSessionAndSoundsKeepToTheirKinds) {
    test::TempDir dir;
    auto conn = db::open_connection(dir.path() / "houndlog.db");
    db::apply_migrations(conn.get(), db::houndlog_migrations());
    // Both sessions get rows in all three tables, so the delete must remove some and spare others.
    // The sounds use each of the four allowed kinds once or more, which shows that the CHECK
    // accepts them.
    db::exec(conn.get(),
             "INSERT INTO sessions (id) VALUES (1), (2);"
             "INSERT INTO session_motion (session_id, per_second) VALUES (1, 'AAo='), (2, 'AA==');"
             "INSERT INTO restless_periods (session_id, start_ms, end_ms) VALUES (1, 1000, 9000), (2, 0, 3000);"
             "INSERT INTO sound_events (session_id, offset_ms, kind, confidence)"
             "  VALUES (1, 5000, 'scratch', 0.4), (1, 6000, 'knock', 0.5), (1, 7000, 'door', 0.3),"
             "  (1, 8000, 'destruction', 0.6), (2, 100, 'knock', 0.2);");
    db::exec(conn.get(), "DELETE FROM sessions WHERE id = 1");
    for (const char* table : {"session_motion", "restless_periods", "sound_events"}) {
        SCOPED_TRACE(table);
        // Exactly one row per table is expected, that of session 2. A missing cascade would leave
        // rows of session 1, and too wide a delete would leave none.
        EXPECT_EQ(rows(conn.get(), std::string("SELECT session_id FROM ") + table), std::vector<std::string>{"2"});
    }
    try {
        // A bark is a valid event_type for a vocalization, but not one of the kinds sound_events
        // takes.
        db::exec(conn.get(), "INSERT INTO sound_events (session_id, offset_ms, kind, confidence) VALUES (2, 0, 'bark', 0.9)");
        ADD_FAILURE() << "a vocalization was stored as a sound";
    } catch (const db::SqlError& e) {
        EXPECT_NE(std::string(e.what()).find("CHECK constraint failed"), std::string::npos) << e.what();
    }
    try {
        // Session 2 exists, so the foreign key is satisfied. The refusal comes from session_id
        // being the primary key of session_motion, which SQLite reports as a UNIQUE failure.
        db::exec(conn.get(), "INSERT INTO session_motion (session_id, per_second) VALUES (2, 'AA==')");
        ADD_FAILURE() << "a session got two motion rows";
    } catch (const db::SqlError& e) {
        EXPECT_NE(std::string(e.what()).find("UNIQUE constraint failed"), std::string::npos) << e.what();
    }
}

TEST(Migrations, ChangedBlankRefusesAnExistingDatabaseButNotAFreshOne) {
    // Works on a copy, so the shipped list stays intact for building the existing database below.
    auto changed = db::houndlog_migrations();
    std::string v1(changed[0].sql);
    // The id line starts with 20 blanks and the search text with four, so the match begins at the
    // last four of them. Erasing one leaves 19 blanks and SQL that means exactly the same.
    auto blank = v1.find("    id INTEGER");
    ASSERT_NE(blank, std::string::npos);
    v1.erase(blank, 1);
    // Version and description stay as they were, so the digest is the only thing that can give the
    // change away.
    changed[0].sql = v1;

    test::TempDir existing;
    {
        auto conn = db::open_connection(existing.path() / "houndlog.db");
        db::apply_migrations(conn.get(), db::houndlog_migrations());
    }
    auto conn = db::open_connection(existing.path() / "houndlog.db");
    try {
        db::apply_migrations(conn.get(), changed);
        ADD_FAILURE() << "the changed text was accepted";
    } catch (const db::MigrationError& e) {
        EXPECT_STREQ(e.what(), "migration 1 was previously applied but has been modified");
    }

    // A new file has no stored digest to compare with, so the changed text is simply applied and
    // recorded.
    test::TempDir fresh;
    auto fresh_conn = db::open_connection(fresh.path() / "houndlog.db");
    EXPECT_NO_THROW(db::apply_migrations(fresh_conn.get(), changed));
    EXPECT_EQ(rows(fresh_conn.get(), "SELECT count(*) FROM _sqlx_migrations"),
              std::vector<std::string>{std::to_string(changed.size())});
}

// Each case starts from a database at versions 1 and 2, spoils it, and
// expects the full list to stop before applying anything.
TEST(Migrations, RefusesDatabasesItCannotTrust) {
    // The blob has the 48 bytes of a real SHA-384 digest, so the mismatch lies in the content and
    // not in the length.
    const std::string v1_digest_changed = "UPDATE _sqlx_migrations SET checksum = zeroblob(48) WHERE version = 1";
    // One way to spoil the bookkeeping table, and the exact message it must lead to.
    struct Case {
        const char* name;
        std::string spoil;
        std::string error;
    };
    // In the third case the row for version 3 has both success FALSE and a digest that does not
    // match. The message expected is the one about the partial migration, so that state has to be
    // reported ahead of any digest mismatch.
    const std::vector<Case> cases{
        {"applied version unknown to this build",
         "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time)"
         " VALUES (99, 'from a newer build', TRUE, zeroblob(48), 5)",
         "migration 99 was previously applied but is missing in the resolved migrations"},
        {"half-applied row", "UPDATE _sqlx_migrations SET success = FALSE WHERE version = 2",
         "migration 2 is partially applied; fix and remove row from `_sqlx_migrations` table"},
        {"half-applied row of a version not yet applied here",
         "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time)"
         " VALUES (3, 'x', FALSE, zeroblob(48), -1)",
         "migration 3 is partially applied; fix and remove row from `_sqlx_migrations` table"},
        {"stored digest differs", v1_digest_changed, "migration 1 was previously applied but has been modified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory per case, so that one case's damage does not carry over into the next.
        test::TempDir dir;
        auto conn = db::open_connection(dir.path() / "houndlog.db");
        auto two = first(2);
        db::apply_migrations(conn.get(), two);
        db::exec(conn.get(), c.spoil.c_str());
        try {
            db::apply_migrations(conn.get(), db::houndlog_migrations());
            ADD_FAILURE() << "started anyway";
        } catch (const db::MigrationError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        // title arrives with version 4, so a database stopped at version 2 must not have it. The
        // check runs after the catch and thus also when nothing was thrown.
        auto cols = columns(conn.get(), "sessions");
        EXPECT_EQ(std::count(cols.begin(), cols.end(), "title"), 0) << "a later migration ran after the stop";
    }
}

TEST(Migrations, FailingMigrationLeavesNothingAndIsRetriedNextTime) {
    test::TempDir dir;
    auto conn = db::open_connection(dir.path() / "houndlog.db");
    // Versions 1 and 2 are the real ones, so the broken third migration fails on a database that
    // already has something to keep.
    auto list = first(2);
    // Its first statement succeeds on its own; the second fails.
    list.push_back({3, "broken", "CREATE TABLE half (x);\nINSERT INTO missing_table VALUES (1);"});
    try {
        db::apply_migrations(conn.get(), list);
        ADD_FAILURE() << "the broken migration was accepted";
    } catch (const db::MigrationError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "while executing migration 3: error returned from database: (code: 1) no such table: missing_table");
    }
    // The first two versions stay recorded although the third failed in the same call, so a
    // failure undoes only the migration it happened in.
    EXPECT_EQ(rows(conn.get(), "SELECT version FROM _sqlx_migrations ORDER BY version"),
              (std::vector<std::string>{"1", "2"}));
    // SQLite can roll back CREATE TABLE too. If the table were left behind, a retry of the same
    // text would fail because half already exists.
    EXPECT_TRUE(rows(conn.get(), "SELECT name FROM sqlite_master WHERE name = 'half'").empty());
    // SQLite reports autocommit as 1 only outside a transaction. An open one would make the next
    // BEGIN on this connection fail.
    EXPECT_EQ(sqlite3_get_autocommit(conn.get()), 1) << "the transaction was left open";

    // The real version 3 has a different text from the broken one. It is accepted because the
    // failed run left no row for version 3; a leftover row would be refused as partial or
    // modified.
    db::apply_migrations(conn.get(), db::houndlog_migrations());
    EXPECT_EQ(rows(conn.get(), "SELECT version FROM _sqlx_migrations ORDER BY version"),
              every_version());
}

}  // namespace
}  // namespace hl
