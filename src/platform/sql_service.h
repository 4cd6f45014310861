#pragma once
// The SQL service: opens "sqlite:houndlog.db" in D at start-up, applies the
// migrations, and serves plugin:sql|load/execute/select/close.
#include "bridge/plugin_registry.h"
#include "platform/services.h"

namespace hl::platform {
// Throws std::exception (with the error's description) when the database
// cannot be opened or migrated; start-up then stops.
void register_sql_service(bridge::PluginRegistry& registry, const ServiceContext& context);
}  // namespace hl::platform
