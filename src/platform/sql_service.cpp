#include "platform/sql_service.h"

namespace hl::platform {
void register_sql_service(bridge::PluginRegistry&, const ServiceContext&) {}
}  // namespace hl::platform
