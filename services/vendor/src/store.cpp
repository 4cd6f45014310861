/*
 * Writes reports to SQLite through one connection that lives as long as the Store. The constructor
 * opens the file and creates the tables; each add method then prepares an INSERT, binds the values
 * by number and runs it through `insert`. SQLite failures in opening, preparing and stepping
 * become exceptions carrying its message, and a statement is finalized on every way out.
 */
#include "store.h"

#include <memory>
#include <optional>
#include <stdexcept>

namespace vendor {

namespace {

struct StmtDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

Stmt prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot prepare statement: ") + sqlite3_errmsg(db));
    return Stmt(s);
}

// The length is in bytes. SQLITE_TRANSIENT makes SQLite copy the text, so `v` need not outlive the
// call.
void bind(sqlite3_stmt* s, int i, const std::string& v) { sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT); }
// An absent value is stored as NULL, which keeps it distinct from an empty string.
void bind(sqlite3_stmt* s, int i, const std::optional<std::string>& v) {
    if (v) bind(s, i, *v);
    else sqlite3_bind_null(s, i);
}

std::int64_t insert(sqlite3* db, sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(std::string("cannot store the row: ") + sqlite3_errmsg(db));
    // The id belongs to the connection's latest insert, so it has to be read before another insert
    // runs on `db`.
    return sqlite3_last_insert_rowid(db);
}

}  // namespace

Store::Store(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        // The message must be copied before the close, which frees it. The handle is null only
        // when SQLite could not allocate it.
        std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        // A failed open still leaves a handle to release, and the destructor does not run for a
        // constructor that throws.
        sqlite3_close(db_);
        throw std::runtime_error("cannot open " + file.string() + ": " + why);
    }
    // Waits up to five seconds for another process's lock before a statement fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA journal_mode=WAL");
    // An existing table is left as it is, so a column or CHECK value changed here does not reach
    // databases already created.
    exec("CREATE TABLE IF NOT EXISTS telemetry ("
         " id INTEGER PRIMARY KEY AUTOINCREMENT,"
         " received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),"
         " event TEXT NOT NULL CHECK (event IN ('launch','crash')),"
         " app_version TEXT NOT NULL, os TEXT NOT NULL, arch TEXT NOT NULL,"
         " error TEXT, stack TEXT)");
    exec("CREATE TABLE IF NOT EXISTS feedback ("
         " id INTEGER PRIMARY KEY AUTOINCREMENT,"
         " received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),"
         " category TEXT NOT NULL CHECK (category IN ('bug','feature','general')),"
         " description TEXT NOT NULL, email TEXT, version TEXT NOT NULL, os TEXT NOT NULL)");
}

Store::~Store() { sqlite3_close(db_); }

void Store::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // Copied into a string first, as `err` is freed on the next line.
        std::string why = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throw std::runtime_error("cannot prepare the database: " + why);
    }
}

std::int64_t Store::add_telemetry(const TelemetryReport& t) {
    auto s = prepare(db_,
                     "INSERT INTO telemetry (event, app_version, os, arch, error, stack) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    // The numbers follow the column list of the INSERT; reordering one without the other would
    // store values in the wrong columns.
    bind(s.get(), 1, t.event);
    bind(s.get(), 2, t.app_version);
    bind(s.get(), 3, t.os);
    bind(s.get(), 4, t.arch);
    bind(s.get(), 5, t.error);
    bind(s.get(), 6, t.stack);
    return insert(db_, s.get());
}

std::int64_t Store::add_feedback(const FeedbackEntry& f) {
    auto s = prepare(db_,
                     "INSERT INTO feedback (category, description, email, version, os) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)");
    bind(s.get(), 1, f.category);
    bind(s.get(), 2, f.description);
    bind(s.get(), 3, f.email);
    bind(s.get(), 4, f.version);
    bind(s.get(), 5, f.os);
    return insert(db_, s.get());
}

}  // namespace vendor
