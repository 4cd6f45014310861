#pragma once
// The page's content security policy and the platform commands it may call.
#include <string>
#include <string_view>

#include "bridge/plugin_registry.h"
#include "platform/page_values.h"  // HOUNDLOG_VENDOR_ORIGINS

namespace hl::app {

// The vendor's two HTTPS origins (update manifest, telemetry and feedback).
// Deployment values; a build may override them with -DHOUNDLOG_VENDOR_ORIGINS.
inline constexpr const char* kVendorOrigins = HOUNDLOG_VENDOR_ORIGINS;

// `media_origin` is the loopback media server ("http://127.0.0.1:PORT"), or
// empty when media share the page's own origin (serve mode).
std::string content_security_policy(std::string_view media_origin);

// Platform commands the main window may call.
const bridge::Acl& window_acl();

}  // namespace hl::app
