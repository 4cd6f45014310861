#pragma once
// Brings a database to the latest migration, recording each applied one in a
// bookkeeping table with the SHA-384 digest of its text.
#include <sqlite3.h>

#include <array>
#include <span>
#include <stdexcept>
#include <string_view>

#include "db/migrations.h"

namespace hl::db {

// Laid out and named the way the sqlx migrator lays out its own, so a file
// migrated by sqlx-based tooling with the same texts is recognised here, and
// the other way round. execution_time is in nanoseconds.
inline constexpr std::string_view kMigrationsTable = "_sqlx_migrations";

class MigrationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Digest = std::array<unsigned char, 48>;
Digest sha384(std::string_view text);

// `migrations` must be in ascending version order. Throws MigrationError
// naming the offending version; a failed migration leaves nothing behind.
void apply_migrations(sqlite3* db, std::span<const Migration> migrations);

}  // namespace hl::db
