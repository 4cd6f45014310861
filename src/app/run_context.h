#pragma once
// How this process runs, read once at start-up from the command line and the
// environment: the window or serve mode, the folders, and the test seams.
// Nothing below app/ reads the environment for these; the services receive
// what they need from here.
#include <filesystem>
#include <string>

namespace hl::app {

struct RunContext {
    // "ADDRESS:PORT" for serve mode, empty for the window.
    std::string serve_address;
    bool serving() const { return !serve_address.empty(); }

    std::filesystem::path data_dir;  // D (HOUNDLOG_DATA_DIR for tests)
    std::filesystem::path cache_dir;  // update downloads, outside D; empty without a home
    std::filesystem::path temp_dir;  // the system's ($TMPDIR, else /tmp): the app makes its own folder in it

    // The window's webview (the window only).
    bool mock_capture = false;  // HOUNDLOG_MOCK_CAPTURE
    bool devtools = false;      // HOUNDLOG_DEVTOOLS
    bool console_to_stdout = false;  // HOUNDLOG_CONSOLE

    // Stand-ins for what only the desktop or the vendor provide. Read in
    // serve mode alone and empty in the window, so no seam weakens it.
    std::string serve_token;      // HOUNDLOG_SERVE_TOKEN; empty: a random one
    std::string open_path;        // HOUNDLOG_SERVE_OPEN_PATH: the open dialog's choice
    std::string save_path;        // HOUNDLOG_SERVE_SAVE_PATH: the save dialog's choice
    std::string update_endpoint;  // HOUNDLOG_UPDATE_ENDPOINT
    std::string update_pubkey;    // HOUNDLOG_UPDATE_PUBKEY
    std::string vendor_origin;    // HOUNDLOG_VENDOR_ORIGIN
    // HOUNDLOG_ALERT_RETRY_LIMIT_MS: how long a failing alert is tried
    // again before it is dropped and listed (0: the app's 2 minutes), so a
    // browser test sees a channel's failure without waiting that long.
    long long alert_retry_limit_ms = 0;

    // What the page may ask the platform about the user's session.
    std::filesystem::path home_dir;  // HOME; "/" without one
    std::string locale;              // LC_ALL, else LANG, as set ("" when neither is)

    // The D-Bus buses the desktop services use; empty: where they usually are.
    std::string system_bus_address;   // DBUS_SYSTEM_BUS_ADDRESS
    std::string session_bus_address;  // DBUS_SESSION_BUS_ADDRESS

    bool startup_trace = false;  // HOUNDLOG_STARTUP_TRACE: start-up marks on standard error
};

// Reads the environment for a run in the window (`serve_address` empty) or
// in serve mode. Throws std::runtime_error when no data directory can be
// resolved (no HOME).
RunContext read_run_context(std::string serve_address = {});

}  // namespace hl::app
