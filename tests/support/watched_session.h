#pragma once
// The start of a filmed session in the real window that a phone will watch,
// as the benchmarks that measure a whole session need it: a script of theirs
// in the page before its own, the phone monitor on a port of its own (so a
// run never holds 7743, which window checks need), the dog onboarded and a
// session recording from the Monitor screen.
#include <filesystem>
#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace hl::test {

// Puts `script` into every page the window loads from now on, ahead of the
// page's own scripts.
void add_script_before_page(WebKitWebView* view, const std::string& script);

// The same, then loads the page again; true once `ready` (a page expression)
// holds, within a minute.
bool reload_with_script(WebKitWebView* view, const std::string& script, const std::string& ready);

// Starts the phone monitor for Rex on `port` over the bridge; the bridge's answer.
std::string start_monitor_server(WebKitWebView* view, int port);

struct WatchedSession {
    int port = 0;
    std::string key;             // the pairing key from the data directory
    std::string monitor_answer;  // what starting the monitor server answered
};

// From the onboarding screen: the monitor server on a free loopback port
// (started first, so onboarding's own start keeps it), Rex onboarded, and a
// session started that records. Nothing, with what failed on standard error,
// when a step does not get there.
std::optional<WatchedSession> start_watched_session(WebKitWebView* view, const std::filesystem::path& data_dir);

}  // namespace hl::test
