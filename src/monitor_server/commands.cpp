/*
 * Exposes the phone monitor to the page as bridge commands whose handlers share one Monitor and,
 * for session starts and stops, one SessionRequests. Session, feed and polling commands go through
 * monitor->state(), which can be null: pushes are then dropped and watcher counts are zero. Starts
 * and stops asked for elsewhere wait as flags until the page polls for them, and the page's report
 * of a session change clears those held in SessionRequests.
 */
#include "monitor_server/commands.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "monitor_server/lan_address.h"
#include "monitor_server/monitor.h"

namespace hl::monitor_server {

using bridge::Args;
using bridge::Outcome;

void SessionRequests::ask(bool start) {
    // Asking for the state that already holds is dropped: ask(true) while a session runs sets no
    // flag.
    if (active_.load() == start) return;
    (start ? start_ : stop_).store(true);
}

void SessionRequests::set_active(bool active) {
    // Stored before the flags are cleared: in the other order, a start asked between the two steps
    // would be judged by the old state and survive into the running session.
    active_.store(active);
    start_.store(false);
    stop_.store(false);
}

void bind_commands(bridge::CommandTable& table, const std::filesystem::path& data_dir, boost::asio::io_context& io,
                   std::string_view logo, std::shared_ptr<SessionRequests> requests,
                   std::function<void(bool)> session_active) {
    // The handlers below use the pointer unchecked, so a null argument is replaced by a private
    // instance.
    if (!requests) requests = std::make_shared<SessionRequests>();
    // One monitor for the table's life: in the app, the life of the process.
    auto monitor = std::make_shared<Monitor>(
        data_dir, io, [](const std::string& preferred) { return lan_address(preferred); }, logo);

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
    // The requests and the callback hear the change even when there is no monitor state, so a
    // session can run without the server.
    table.bind("set_session_active", [monitor, requests, session_active = std::move(session_active)](const Args& a) {
        const bool active = a.boolean("active");
        requests->set_active(active);
        if (auto state = monitor->state()) state->set_session_active(active);
        if (session_active) session_active(active);
        return Outcome::null();
    });
    table.bind("list_monitor_addresses", [](const Args&) {
        auto out = nlohmann::json::array();
        for (const auto& entry : offered_addresses(list_interface_addresses()))
            out.push_back({{"interface", entry.interface_name}, {"address", entry.address}});
        return Outcome::value(out);
    });
    table.bind("set_monitor_interface", [monitor](const Args& a) {
        // The preference is set before the URL is read; the answer is null when there is no URL.
        monitor->prefer_interface(a.text("interface"));
        auto url = monitor->url();
        return url ? Outcome::value(*url) : Outcome::null();
    });
    table.bind("check_remote_start_request", [monitor, requests](const Args&) {
        auto state = monitor->state();
        // Taken into a local first, because || would skip the phone's flag whenever the other
        // source had asked too, and the leftover would come back as a second start on the next
        // poll.
        const bool phone = state && state->remote_start_requested.take();
        return Outcome::value(requests->take_start() || phone);
    });
    table.bind("check_remote_stop_request", [monitor, requests](const Args&) {
        auto state = monitor->state();
        // Both sources are emptied in one poll here as well, so two stop requests give a single
        // true.
        const bool phone = state && state->remote_stop_requested.take();
        return Outcome::value(requests->take_stop() || phone);
    });
    // Asked by the page about once a second while it publishes: it makes the
    // phones' pictures and sound only while some phone takes them.
    table.bind("get_monitor_watchers", [monitor](const Args&) {
        auto state = monitor->state();
        const int pictures = state ? state->stream_watchers.get() : 0;
        const auto sound = state ? state->audio_feed->subscriber_count() : 0;
        return Outcome::value(nlohmann::json{{"pictures", pictures}, {"sound", sound}});
    });
    table.bind("push_video_frame", [monitor](const Args& a) {
        // A new frame replaces the last one instead of queueing. The MJPEG stream loads the latest
        // every 200 ms, so at ten pushes a second a phone gets about every other frame.
        if (auto state = monitor->state()) state->latest_frame.store(a.bytes("data"));
        return Outcome::null();
    });
    table.bind("push_audio_chunk", [monitor](const Args& a) {
        // Sound is published to the feed's subscribers piece by piece, since replacing an unread
        // chunk, as is done with frames, would leave a gap.
        if (auto state = monitor->state()) state->audio_feed->publish(a.bytes("data"));
        return Outcome::null();
    });
    table.bind("push_monitor_stats", [monitor](const Args& a) {
        if (auto state = monitor->state()) state->stats_feed->publish(a.text("statsJson"));
        return Outcome::null();
    });
}

}  // namespace hl::monitor_server
