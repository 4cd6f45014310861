#pragma once
// The database schema as a list of numbered forward migrations. Each text is
// fixed byte for byte: its SHA-384 digest is recorded when it is applied, and
// an applied migration whose text changed afterwards refuses to start.
#include <cstdint>
#include <string_view>
#include <vector>

namespace hl::db {

struct Migration {
    std::int64_t version;
    std::string_view description;
    std::string_view sql;
};

// Versions 1 to 8, in ascending order.
const std::vector<Migration>& houndlog_migrations();

}  // namespace hl::db
