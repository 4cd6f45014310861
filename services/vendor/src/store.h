#pragma once
// The service's own SQLite database: one row per accepted report. Reports
// are anonymous: no row keeps the sender's address (the rate limiter holds
// it in memory for one window only).
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "body_checks.h"

namespace vendor {

class Store {
public:
    // Opens (creating when missing) the database and its tables; throws
    // std::runtime_error with SQLite's message when it cannot.
    explicit Store(const std::filesystem::path& file);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Each returns the new row's id; throws std::runtime_error on failure.
    std::int64_t add_telemetry(const TelemetryReport& report);
    std::int64_t add_feedback(const FeedbackEntry& entry);

private:
    void exec(const char* sql);
    sqlite3* db_ = nullptr;
};

}  // namespace vendor
