#include "db/migrator.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>

#include "db/sqlite.h"

namespace hl::db {

namespace {

const std::string kTable(kMigrationsTable);

std::string version_text(std::int64_t v) { return std::to_string(v); }

void apply_one(sqlite3* db, const Migration& m, const Digest& checksum) {
    const std::string failed = "while executing migration " + version_text(m.version) + ": ";
    auto started = std::chrono::steady_clock::now();
    try {
        // IMMEDIATE: take the write lock before the first statement, so a
        // second process starting at the same moment waits instead of failing
        // midway.
        exec(db, "BEGIN IMMEDIATE");
    } catch (const SqlError& e) {
        throw MigrationError(failed + e.what());
    }
    try {
        // The text runs as one script of statements.
        exec(db, std::string(m.sql).c_str());
        auto insert = prepare(db, ("INSERT INTO " + kTable +
                                   " (version, description, success, checksum, execution_time)"
                                   " VALUES (?1, ?2, TRUE, ?3, -1)").c_str());
        sqlite3_bind_int64(insert.get(), 1, m.version);
        sqlite3_bind_text(insert.get(), 2, m.description.data(), int(m.description.size()), SQLITE_STATIC);
        sqlite3_bind_blob(insert.get(), 3, checksum.data(), int(checksum.size()), SQLITE_STATIC);
        if (int rc = sqlite3_step(insert.get()); rc != SQLITE_DONE) throw SqlError(db, rc);
        insert.reset();
        exec(db, "COMMIT");
    } catch (const SqlError& e) {
        // Nothing of a failed migration stays behind, not even its
        // bookkeeping row, so the next start-up tries it again. SQLite may
        // have rolled back already; then this ROLLBACK fails harmlessly.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw MigrationError(failed + e.what());
    }

    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    try {
        auto update = prepare(db, ("UPDATE " + kTable + " SET execution_time = ?1 WHERE version = ?2").c_str());
        sqlite3_bind_int64(update.get(), 1, elapsed.count());
        sqlite3_bind_int64(update.get(), 2, m.version);
        if (int rc = sqlite3_step(update.get()); rc != SQLITE_DONE) throw SqlError(db, rc);
    } catch (const SqlError& e) {
        throw MigrationError("while recording the time of migration " + version_text(m.version) + ": " + e.what());
    }
}

}  // namespace

Digest sha384(std::string_view text) {
    Digest out{};
    unsigned int len = 0;
    if (!EVP_Digest(text.data(), text.size(), out.data(), &len, EVP_sha384(), nullptr) || len != out.size())
        throw MigrationError("cannot compute the SHA-384 digest of a migration");
    return out;
}

void apply_migrations(sqlite3* db, std::span<const Migration> migrations) {
    try {
        // 1. The bookkeeping table.
        exec(db, ("CREATE TABLE IF NOT EXISTS " + kTable +
                  " (\n"
                  "    version BIGINT PRIMARY KEY,\n"
                  "    description TEXT NOT NULL,\n"
                  "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                  "    success BOOLEAN NOT NULL,\n"
                  "    checksum BLOB NOT NULL,\n"
                  "    execution_time BIGINT NOT NULL\n"
                  ");")
                     .c_str());
    } catch (const SqlError& e) {
        throw MigrationError(std::string("cannot create the migrations table: ") + e.what());
    }

    // 2. A row left unsuccessful means someone must look at the database first.
    {
        auto dirty = prepare(db, ("SELECT version FROM " + kTable + " WHERE success = FALSE ORDER BY version LIMIT 1").c_str());
        int rc = sqlite3_step(dirty.get());
        if (rc == SQLITE_ROW)
            throw MigrationError("migration " + version_text(sqlite3_column_int64(dirty.get(), 0)) +
                                 " is partially applied; fix and remove row from `" + kTable + "` table");
        if (rc != SQLITE_DONE) throw SqlError(db, rc);
    }

    // 3. What has been applied, with the digests it was applied with.
    std::map<std::int64_t, std::string> applied;
    {
        auto rows = prepare(db, ("SELECT version, checksum FROM " + kTable + " ORDER BY version").c_str());
        int rc;
        while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
            const void* blob = sqlite3_column_blob(rows.get(), 1);
            int size = sqlite3_column_bytes(rows.get(), 1);
            applied[sqlite3_column_int64(rows.get(), 0)] =
                blob ? std::string(static_cast<const char*>(blob), size_t(size)) : std::string();
        }
        if (rc != SQLITE_DONE) throw SqlError(db, rc);
    }

    // 4. A version this build does not know: the file belongs to a newer build.
    for (const auto& [version, _] : applied) {
        bool known = std::any_of(migrations.begin(), migrations.end(),
                                 [v = version](const Migration& m) { return m.version == v; });
        if (!known)
            throw MigrationError("migration " + version_text(version) +
                                 " was previously applied but is missing in the resolved migrations");
    }

    // 5. Verify what was applied, apply the rest in order.
    for (const auto& m : migrations) {
        Digest checksum = sha384(m.sql);
        auto it = applied.find(m.version);
        if (it != applied.end()) {
            if (it->second.size() != checksum.size() ||
                std::memcmp(it->second.data(), checksum.data(), checksum.size()) != 0)
                throw MigrationError("migration " + version_text(m.version) +
                                     " was previously applied but has been modified");
            continue;
        }
        apply_one(db, m, checksum);
    }
}

}  // namespace hl::db
