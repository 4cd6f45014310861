#pragma once
// Thin ownership and error helpers over the SQLite C API.
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace hl::db {

// A failure reported by SQLite. The text is what the page and the start-up
// message show: "error returned from database: (code: 787) FOREIGN KEY constraint failed".
class SqlError : public std::runtime_error {
public:
    SqlError(sqlite3* db, int rc);
    SqlError(const std::string& text, int rc) : std::runtime_error(text), code_(rc) {}
    int code() const { return code_; }

private:
    int code_;
};

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

struct ConnectionDeleter {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionDeleter>;

// Opens (creating when missing) a database file with the settings every
// connection of the application uses: foreign keys enforced, write-ahead log
// synced on every commit, a busy timeout for other processes holding a lock,
// no other database attached (ATTACH and VACUUM INTO fail) and SQLite's
// defensive mode on.
// Throws SqlError naming the file.
Connection open_connection(const std::filesystem::path& file);

// Runs one or more statements without parameters; throws SqlError.
void exec(sqlite3* db, const char* sql);

Statement prepare(sqlite3* db, const char* sql);

}  // namespace hl::db
