#pragma once
// Headless serve mode: no window; the embedded UI, the bridge (as HTTP POST
// /__bridge) and local media on one loopback origin, every request carrying
// the run token. The harness for browser end-to-end tests and command-line
// checks of the bridge.
#include <string>

#include "app/host.h"

namespace hl::platform {

// Parses "127.0.0.1:PORT" (or "localhost:PORT", "[::1]:PORT"). Refuses any
// address that is not loopback. Returns an error text, or "" on success.
std::string parse_serve_address(const std::string& address_text, std::string& address, unsigned short& port);

// True once run_serve has started: the process has no window and test seams
// that stand in for desktop-only services (dialogs) may answer.
bool serving();

// Serves until the process is stopped. Prints the serving line on stdout
// once the port accepts connections. Returns the exit status.
int run_serve(app::Host& host, const std::string& address_text);

}  // namespace hl::platform
