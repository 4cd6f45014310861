#pragma once
// Values the page reads at start without asking for them: the origin of the
// vendor's API (telemetry, feedback) and the OS information service's
// platform name and architecture. The window places them in the page before
// its scripts run; serve mode answers them at /__page-values.
#include <optional>
#include <string>
#include <string_view>

// The vendor's two HTTPS origins, API first, then releases: a deployment
// value fixed when the application is built (-DHOUNDLOG_VENDOR_ORIGINS).
#ifndef HOUNDLOG_VENDOR_ORIGINS
#define HOUNDLOG_VENDOR_ORIGINS "https://api.houndlog.app https://releases.houndlog.app"
#endif

namespace hl::platform {

struct PageValues {
    std::string vendor_api;  // "" when none is configured
    std::string os_platform;
    std::string os_arch;
};

// The built-in values: the first of `origins` as the vendor API, "linux",
// and the machine's architecture as uname reports it.
PageValues page_values(std::string_view origins = HOUNDLOG_VENDOR_ORIGINS);

// `text` when it is exactly a plain-HTTP loopback origin
// ("http://127.0.0.1:PORT", "http://localhost:PORT", "http://[::1]:PORT"),
// else nothing. Serve mode alone takes the vendor origin from the
// environment (HOUNDLOG_VENDOR_ORIGIN), and only such an origin, so a test
// can stand in for the vendor while no build ever talks to another host.
std::optional<std::string> loopback_origin(std::string_view text);

// Serve mode's values: the built-in ones, with the vendor API replaced by a
// loopback origin from `env_origin` when it is one.
PageValues serve_page_values(const char* env_origin);

std::string page_values_json(const PageValues& values);
// "window.__HOUNDLOG_PAGE__ = Object.freeze({...});"
std::string page_values_script(const PageValues& values);

// `csp` with `origin` added to its connect-src directive (unchanged when
// the origin is empty or already listed).
std::string csp_with_connect_origin(std::string csp, const std::string& origin);

}  // namespace hl::platform
