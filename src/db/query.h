#pragma once
// Runs the page's SQL: a text of one or more statements with positional
// parameters $1, $2, ... bound from a JSON array of values.
#include <sqlite3.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace hl::db {

struct ExecuteResult {
    std::int64_t rows_affected = 0;   // summed over the statements of the text
    std::int64_t last_insert_id = 0;  // the connection's last inserted rowid afterwards
};

// `values` is a JSON array (or null for none) of numbers, strings, booleans
// (stored as 1 and 0) and nulls. A parameter named $N, ?N, :N or @N takes
// values[N-1]; a bare ? takes the value at its own index. Using a number twice
// binds the same value twice; values no statement names are ignored.
// Throws SqlError or std::invalid_argument. The caller serialises use of `db`.
ExecuteResult execute(sqlite3* db, std::string_view sql, const nlohmann::json& values);

// Rows of every statement of the text, each an object keyed by column name in
// column order. INTEGER and REAL become numbers, TEXT strings, NULL null and
// BLOB an array of byte values. Where two columns share a name the object has
// it once, at the first column's place, holding the last column's value.
nlohmann::ordered_json select(sqlite3* db, std::string_view sql, const nlohmann::json& values);

}  // namespace hl::db
