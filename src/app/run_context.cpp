/*
 * Fills one RunContext from the environment, reading an unset variable and an empty one alike as
 * "". Folders, locale and bus addresses are taken for both kinds of run. After that the path
 * splits on serving(): the window's switches stay false in serve mode, and the serve-mode values
 * stay empty in the window.
 */
#include "app/run_context.h"

#include <cstdlib>

#include "app/identity.h"
#include "platform/paths.h"

namespace hl::app {

namespace {

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Any text but "" and exactly "0" turns a flag on, so "false" and "00" do too.
bool env_flag(const char* name) {
    std::string v = env_text(name);
    return !v.empty() && v != "0";
}

}  // namespace

RunContext read_run_context(std::string serve_address) {
    RunContext run;
    run.serve_address = std::move(serve_address);
    platform::DesktopDirs dirs{env_text("HOUNDLOG_DATA_DIR"), env_text("XDG_DATA_HOME"), env_text("XDG_CACHE_HOME"),
                               env_text("HOME"), env_text("TMPDIR")};
    run.data_dir = platform::app_data_dir(kIdentifier, dirs);
    run.cache_dir = platform::app_cache_dir(kIdentifier, dirs);
    run.temp_dir = platform::temp_dir(dirs);
    run.home_dir = dirs.home.empty() ? "/" : dirs.home;
    run.locale = env_text("LC_ALL");
    if (run.locale.empty()) run.locale = env_text("LANG");
    run.startup_trace = env_flag("HOUNDLOG_STARTUP_TRACE");
    run.system_bus_address = env_text("DBUS_SYSTEM_BUS_ADDRESS");
    run.session_bus_address = env_text("DBUS_SESSION_BUS_ADDRESS");
    // serving() looks at serve_address, so that field has to be set before this test.
    if (!run.serving()) {
        run.mock_capture = env_flag("HOUNDLOG_MOCK_CAPTURE");
        run.devtools = env_flag("HOUNDLOG_DEVTOOLS");
        run.console_to_stdout = env_flag("HOUNDLOG_CONSOLE");
        return run;
    }
    run.serve_token = env_text("HOUNDLOG_SERVE_TOKEN");
    run.open_path = env_text("HOUNDLOG_SERVE_OPEN_PATH");
    run.save_path = env_text("HOUNDLOG_SERVE_SAVE_PATH");
    run.update_endpoint = env_text("HOUNDLOG_UPDATE_ENDPOINT");
    run.update_pubkey = env_text("HOUNDLOG_UPDATE_PUBKEY");
    run.vendor_origin = env_text("HOUNDLOG_VENDOR_ORIGIN");
    const std::string retry_limit = env_text("HOUNDLOG_ALERT_RETRY_LIMIT_MS");
    // At most nine digits keeps std::stoll from throwing; "-5", "2s" or a ten-digit number leaves
    // the default 0.
    if (!retry_limit.empty() && retry_limit.size() <= 9 && retry_limit.find_first_not_of("0123456789") == std::string::npos)
        run.alert_retry_limit_ms = std::stoll(retry_limit);
    return run;
}

}  // namespace hl::app
