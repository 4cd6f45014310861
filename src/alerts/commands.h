#pragma once
// The alert commands' bodies: get_alert_settings, save_alert_settings,
// send_test_alert, get_alert_deliveries, send_alert, publish_session_event.
#include <memory>

#include "alerts/alert_service.h"
#include "bridge/command_table.h"

namespace hl::alerts {

void bind_commands(bridge::CommandTable&, std::shared_ptr<AlertService>);

}  // namespace hl::alerts
