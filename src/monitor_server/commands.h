#pragma once
// Binds the monitor server's commands (server life, remote control, feeds).
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <functional>
#include <string_view>

#include "bridge/command_table.h"

namespace hl::monitor_server {
// The pairing key lives in `data_dir`; the server runs on `io`. `logo` is the
// image the phone page shows, served without the key; it must outlive the table.
// `session_active` hears each start and end of a session the page reports,
// whether or not the server runs.
void bind_commands(bridge::CommandTable& table, const std::filesystem::path& data_dir, boost::asio::io_context& io,
                   std::string_view logo = {}, std::function<void(bool active)> session_active = {});
}  // namespace hl::monitor_server
