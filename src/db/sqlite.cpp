#include "db/sqlite.h"

namespace hl::db {

namespace {
std::string describe(sqlite3* db, int rc) {
    // The connection's message is more specific than sqlite3_errstr (it names
    // the table or constraint), but only when the failure was its own.
    const char* msg = db && sqlite3_extended_errcode(db) == rc ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return "error returned from database: (code: " + std::to_string(rc) + ") " + msg;
}
}  // namespace

SqlError::SqlError(sqlite3* db, int rc) : std::runtime_error(describe(db, rc)), code_(rc) {}

Connection open_connection(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK) {
        if (db) sqlite3_extended_result_codes(db.get(), 1);
        throw SqlError("cannot open database " + file.string() + ": " + SqlError(db.get(), rc).what(), rc);
    }
    sqlite3_extended_result_codes(db.get(), 1);
    // The page writes SQL of its own: no statement may reach another file.
    // With no database to attach, ATTACH and VACUUM INTO (which attaches its
    // target) are refused, and the defensive mode keeps the schema and the
    // journal out of reach of writable_schema and journal_mode=OFF.
    sqlite3_limit(db.get(), SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    try {
        // busy_timeout first: the other settings may already need the lock.
        // WAL with synchronous=FULL: a commit is acknowledged only after the
        // log has been fsynced, so an acknowledged write survives a killed
        // process and a power cut alike, at one fsync per commit (the
        // rollback journal would need three: journal, database, directory).
        exec(db.get(),
             "PRAGMA busy_timeout = 5000;"
             "PRAGMA foreign_keys = ON;"
             "PRAGMA journal_mode = WAL;"
             "PRAGMA synchronous = FULL;");
    } catch (const SqlError& e) {
        throw SqlError("cannot open database " + file.string() + ": " + e.what(), e.code());
    }
    return db;
}

void exec(sqlite3* db, const char* sql) {
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SqlError(db, rc);
}

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    Statement stmt(raw);
    if (rc != SQLITE_OK) throw SqlError(db, rc);
    return stmt;
}

}  // namespace hl::db
