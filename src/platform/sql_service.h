#pragma once
// The SQL service: opens "sqlite:houndlog.db" in D at start-up, applies the
// migrations, and serves plugin:sql|load/execute/select/close.
//
// Each loaded database has one connection, and its statements run one text
// at a time under that connection's lock, on the task pool (never on the main
// loop). See sql_service.cpp for why one connection rather than a pool.
#include "bridge/plugin_registry.h"
#include "platform/services.h"

namespace hl::platform {

// The identifier the page loads; opened and migrated at start-up.
inline constexpr const char* kMainDatabase = "sqlite:houndlog.db";

// Throws std::exception (with the error's description) when the database
// cannot be opened or migrated; start-up then stops.
void register_sql_service(bridge::PluginRegistry& registry, const ServiceContext& context);
}  // namespace hl::platform
