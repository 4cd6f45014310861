#include "monitor_server/commands.h"

#include <memory>

#include "monitor_server/lan_address.h"
#include "monitor_server/monitor.h"

namespace hl::monitor_server {

using bridge::Args;
using bridge::Outcome;

void bind_commands(bridge::CommandTable& table, const std::filesystem::path& data_dir, boost::asio::io_context& io,
                   std::string_view logo) {
    // One monitor for the table's life: in the app, the life of the process.
    auto monitor = std::make_shared<Monitor>(data_dir, io, [] { return lan_address(); }, logo);

    table.bind("start_monitor_server", [monitor](const Args& a) {
        return Outcome::value(monitor->start(a.text("petName"), a.u16("port")));
    });
    table.bind("stop_monitor_server", [monitor](const Args&) {
        monitor->stop();
        return Outcome::null();
    });
    table.bind("get_monitor_url", [monitor](const Args&) {
        auto url = monitor->url();
        return url ? Outcome::value(*url) : Outcome::null();
    });
    table.bind(
        "unpair_monitor_phones",
        [monitor](const Args&) {
            auto url = monitor->unpair();
            return url ? Outcome::value(*url) : Outcome::null();
        },
        [](const Args&) { return std::string("Failed to unpair the phones"); });
    table.bind("set_session_active", [monitor](const Args& a) {
        if (auto state = monitor->state()) state->set_session_active(a.boolean("active"));
        return Outcome::null();
    });
    table.bind("check_remote_start_request", [monitor](const Args&) {
        auto state = monitor->state();
        return Outcome::value(state && state->remote_start_requested.take());
    });
    table.bind("check_remote_stop_request", [monitor](const Args&) {
        auto state = monitor->state();
        return Outcome::value(state && state->remote_stop_requested.take());
    });
    table.bind("push_video_frame", [monitor](const Args& a) {
        if (auto state = monitor->state()) state->latest_frame.store(a.bytes("data"));
        return Outcome::null();
    });
    table.bind("push_audio_chunk", [monitor](const Args& a) {
        if (auto state = monitor->state()) state->audio_feed->publish(a.bytes("data"));
        return Outcome::null();
    });
    table.bind("push_monitor_stats", [monitor](const Args& a) {
        if (auto state = monitor->state()) state->stats_feed->publish(a.text("statsJson"));
        return Outcome::null();
    });
}

}  // namespace hl::monitor_server
