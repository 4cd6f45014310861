#include "db/query.h"

#include <charconv>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/sqlite.h"

namespace hl::db {

namespace {

using nlohmann::json;

// Which entry of `values` a parameter takes, 0-based.
size_t value_position(sqlite3_stmt* stmt, int index) {
    const char* name = sqlite3_bind_parameter_name(stmt, index);
    // A bare "?" has no name; SQLite numbers it after the highest one so far.
    if (!name) return size_t(index - 1);
    // SQLite treats "$1" as a named parameter, like "$id": the number in the
    // name is ours to read. "?1" is numbered by SQLite itself, with the same result.
    std::string_view digits(name + 1);
    unsigned long long n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || n == 0)
        throw std::invalid_argument(std::string("unsupported parameter ") + name +
                                    ": parameters are numbered from $1 and bound by position from `values`");
    return size_t(n - 1);
}

void bind_value(sqlite3* db, sqlite3_stmt* stmt, int index, const json& v, size_t position) {
    int rc;
    switch (v.type()) {
        case json::value_t::null: rc = sqlite3_bind_null(stmt, index); break;
        case json::value_t::boolean: rc = sqlite3_bind_int64(stmt, index, v.get<bool>() ? 1 : 0); break;
        case json::value_t::number_integer: rc = sqlite3_bind_int64(stmt, index, v.get<std::int64_t>()); break;
        // Beyond int64 the page's own number was not exact either.
        case json::value_t::number_unsigned: {
            auto u = v.get<std::uint64_t>();
            rc = u <= std::uint64_t(INT64_MAX) ? sqlite3_bind_int64(stmt, index, std::int64_t(u))
                                               : sqlite3_bind_double(stmt, index, double(u));
            break;
        }
        case json::value_t::number_float: rc = sqlite3_bind_double(stmt, index, v.get<double>()); break;
        case json::value_t::string: {
            const auto& s = v.get_ref<const std::string&>();
            rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        default:
            throw std::invalid_argument("unsupported value at position " + std::to_string(position + 1) +
                                        " of `values`: expected a number, a string or null, got " + v.type_name());
    }
    if (rc != SQLITE_OK) throw SqlError(db, rc);
}

void bind_all(sqlite3* db, sqlite3_stmt* stmt, const json& values) {
    const int count = sqlite3_bind_parameter_count(stmt);
    const size_t given = values.is_array() ? values.size() : 0;
    for (int i = 1; i <= count; ++i) {
        size_t pos = value_position(stmt, i);
        if (pos >= given) {
            const char* name = sqlite3_bind_parameter_name(stmt, i);
            throw std::invalid_argument("no value for parameter " + (name ? std::string(name) : "?" + std::to_string(i)) +
                                        ": `values` holds " + std::to_string(given));
        }
        bind_value(db, stmt, i, values[pos], pos);
    }
}

nlohmann::ordered_json column_value(sqlite3_stmt* stmt, int col) {
    switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_INTEGER: return sqlite3_column_int64(stmt, col);
        case SQLITE_FLOAT: return sqlite3_column_double(stmt, col);
        case SQLITE_TEXT:
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)),
                               size_t(sqlite3_column_bytes(stmt, col)));
        case SQLITE_BLOB: {
            auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, col));
            return nlohmann::ordered_json(std::vector<unsigned char>(p, p + sqlite3_column_bytes(stmt, col)));
        }
        default: return nullptr;
    }
}

// Prepares and runs each statement of `sql` in turn; `on_row` sees every row.
template <typename OnRow, typename OnDone>
void run_each_statement(sqlite3* db, std::string_view sql, const json& values, OnRow&& on_row, OnDone&& on_done) {
    const char* next = sql.data();
    const char* end = sql.data() + sql.size();
    while (next < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v3(db, next, int(end - next), 0, &raw, &tail);
        Statement stmt(raw);
        if (rc != SQLITE_OK) throw SqlError(db, rc);
        next = tail ? tail : end;
        if (!stmt) continue;  // blanks or a comment after the last statement
        bind_all(db, stmt.get(), values);
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) on_row(stmt.get());
        if (rc != SQLITE_DONE) throw SqlError(db, rc);
        on_done(stmt.get());
    }
}

// As run_each_statement, but a text that fails after opening a transaction
// rolls it back. The connection is shared by every later call; left open, the
// transaction would swallow all later writes and never commit them. A
// transaction that was already open when the text began is left as it is.
template <typename OnRow, typename OnDone>
void run_statements(sqlite3* db, std::string_view sql, const json& values, OnRow&& on_row, OnDone&& on_done) {
    if (!values.is_null() && !values.is_array()) throw std::invalid_argument("`values` must be an array");
    const bool was_autocommit = sqlite3_get_autocommit(db) != 0;
    try {
        run_each_statement(db, sql, values, on_row, on_done);
    } catch (...) {
        if (was_autocommit && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace

ExecuteResult execute(sqlite3* db, std::string_view sql, const json& values) {
    ExecuteResult result;
    std::int64_t total_before = sqlite3_total_changes64(db);
    run_statements(
        db, sql, values, [](sqlite3_stmt*) {},
        [&](sqlite3_stmt*) {
            // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or
            // DELETE, even across a later CREATE or SELECT; count it only for a
            // statement that did change rows.
            std::int64_t total_now = sqlite3_total_changes64(db);
            if (total_now != total_before) result.rows_affected += sqlite3_changes64(db);
            total_before = total_now;
        });
    result.last_insert_id = sqlite3_last_insert_rowid(db);
    return result;
}

nlohmann::ordered_json select(sqlite3* db, std::string_view sql, const json& values) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    std::vector<std::string> names;
    sqlite3_stmt* named_for = nullptr;
    run_statements(
        db, sql, values,
        [&](sqlite3_stmt* stmt) {
            if (named_for != stmt) {
                named_for = stmt;
                names.clear();
                for (int c = 0, n = sqlite3_column_count(stmt); c < n; ++c) names.emplace_back(sqlite3_column_name(stmt, c));
            }
            nlohmann::ordered_json row = nlohmann::ordered_json::object();
            for (size_t c = 0; c < names.size(); ++c) row[names[c]] = column_value(stmt, int(c));
            rows.push_back(std::move(row));
        },
        [&](sqlite3_stmt*) { named_for = nullptr; });
    return rows;
}

}  // namespace hl::db
