#pragma once
// Binds the monitor server's commands (server life, remote control, feeds).
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "bridge/command_table.h"

namespace hl::monitor_server {

// Starts and finishes asked for from elsewhere than the phone (MQTT's
// session switch), which the page's poll takes as the phone's. A start
// asked while a session runs, or a finish while none does, is dropped rather
// than kept for later: kept, it would start the next session by itself.
class SessionRequests {
public:
    void ask(bool start);
    bool take_start() { return start_.exchange(false); }
    bool take_stop() { return stop_.exchange(false); }
    // The page's word on whether a session runs; a change drops what was asked before it.
    void set_active(bool active);

private:
    std::atomic<bool> active_{false};
    std::atomic<bool> start_{false};
    std::atomic<bool> stop_{false};
};

// The pairing key lives in `data_dir`; the server runs on `io`. `logo` is the
// image the phone page shows, served without the key; it must outlive the table.
// `requests` are asked by others than the phone (may be null);
// `session_active` hears each start and end of a session the page reports,
// whether or not the server runs.
void bind_commands(bridge::CommandTable& table, const std::filesystem::path& data_dir, boost::asio::io_context& io,
                   std::string_view logo = {}, std::shared_ptr<SessionRequests> requests = nullptr,
                   std::function<void(bool active)> session_active = {});
}  // namespace hl::monitor_server
