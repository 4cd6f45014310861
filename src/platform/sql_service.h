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

// The same, with the main database opened and migrated on a thread of its
// own, so start-up can build the window meanwhile. The answer waits for the
// database and throws what opening or migrating threw; start-up calls it
// before the window is shown (and stops on a failure, as above). Commands
// that arrive earlier wait for the database too.
std::function<void()> register_sql_service_in_background(bridge::PluginRegistry& registry,
                                                         const ServiceContext& context);
}  // namespace hl::platform
