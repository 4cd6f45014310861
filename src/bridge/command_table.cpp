/*
 * Holds the fixed list of commands and joins each to the code that runs it. The constructor makes
 * one unbound entry per declaration, bind() fills in body and heading, and find() hands out only
 * entries that have a body. Binding therefore has to come before the first call of a command. The
 * table takes no lock, so bind() must not run while another thread looks something up.
 */
#include "bridge/command_table.h"

#include <stdexcept>

namespace hl::bridge {

const std::vector<CommandDeclaration>& declared_commands() {
    using T = ArgType;
    // Built once, on the first call, and never changed, so pointers to its elements stay valid for
    // the rest of the run; the entries of CommandTable rely on that. A row that names no lane gets
    // Lane::Tasks, and the lane matters only for Async rows, since Sync ones run in place.
    static const std::vector<CommandDeclaration> table = {
        {"save_clip", Kind::Sync, {{"sessionId", T::Integer}, {"filename", T::Text}, {"data", T::Bytes}}},
        {"read_clip", Kind::Sync, {{"path", T::Text}}},
        {"copy_file", Kind::Sync, {{"src", T::Text}, {"dest", T::Text}}},
        {"save_export", Kind::Sync, {{"path", T::Text}, {"contents", T::Text}}},
        {"save_trainer_pdf", Kind::Sync, {{"path", T::Text}, {"report", T::Object}}},
        {"get_clips_dir", Kind::Sync, {}},
        {"get_reel_path", Kind::Sync, {{"sessionId", T::Integer}}},
        {"list_session_clips", Kind::Sync, {{"sessionId", T::Integer}}},
        {"append_recording_chunk", Kind::Sync, {{"sessionId", T::Integer}, {"data", T::Bytes}}},
        {"delete_recording", Kind::Sync, {{"sessionId", T::Integer}}},
        {"list_recorded_sessions", Kind::Sync, {}},
        {"delete_session_clips", Kind::Sync, {{"sessionId", T::Integer}}},
        {"delete_all_clips", Kind::Sync, {}},
        {"save_pet_photo", Kind::Sync, {{"sourcePath", T::Text}}},
        {"read_pet_photo", Kind::Sync, {}},
        {"get_storage_stats", Kind::Sync, {}},
        {"extract_audio", Kind::Async, {{"inputPath", T::Text}}, Lane::Tools},
        {"cleanup_temp_audio", Kind::Sync, {{"path", T::Text}}},
        {"extract_motion_frames", Kind::Async, {{"inputPath", T::Text}}, Lane::Tools},
        {"extract_video_clip", Kind::Async,
         {{"inputPath", T::Text}, {"startSec", T::Number}, {"durationSec", T::Number}, {"outputPath", T::Text}},
         Lane::Tools},
        {"generate_reel", Kind::Async, {{"sessionId", T::Integer}, {"clipPaths", T::TextList}}, Lane::Tools},
        {"generate_thumbnail", Kind::Async, {{"videoPath", T::Text}, {"outputPath", T::Text}}, Lane::Tools},
        {"probe_recording", Kind::Async, {{"sessionId", T::Integer}}, Lane::Tools},
        {"start_monitor_server", Kind::Async, {{"petName", T::Text}, {"port", T::U16}}},
        {"stop_monitor_server", Kind::Async, {}},
        {"get_monitor_url", Kind::Async, {}},
        {"unpair_monitor_phones", Kind::Async, {}},
        {"set_session_active", Kind::Async, {{"active", T::Boolean}}},
        {"check_remote_start_request", Kind::Async, {}},
        {"check_remote_stop_request", Kind::Async, {}},
        {"push_video_frame", Kind::Async, {{"data", T::Bytes}}},
        {"push_audio_chunk", Kind::Async, {{"data", T::Bytes}}},
        {"push_monitor_stats", Kind::Async, {{"statsJson", T::Text}}},
        {"get_monitor_watchers", Kind::Sync, {}},
        {"get_alert_settings", Kind::Sync, {}},
        {"save_alert_settings", Kind::Sync, {{"settings", T::Object}}},
        {"send_test_alert", Kind::Async, {{"channel", T::Text}}},
        {"get_alert_deliveries", Kind::Sync, {}},
        {"send_alert", Kind::Async, {{"alert", T::Object}}},
        {"publish_session_event", Kind::Async, {{"event", T::Object}}},
        {"get_keep_awake_status", Kind::Sync, {}},
        {"notify_desktop", Kind::Async, {{"title", T::Text}, {"body", T::Text}, {"openPath", T::Text}}},
        {"set_close_guard", Kind::Sync, {{"active", T::Boolean}}},
        {"list_monitor_addresses", Kind::Async, {}},
        {"set_monitor_interface", Kind::Async, {{"interface", T::Text}}},
    };
    return table;
}

CommandTable::CommandTable() {
    // Each entry points at its declaration instead of copying it. emplace keeps the first of two
    // equal names, so a second row with the same name would be ignored without an error.
    for (const auto& declaration : declared_commands()) entries_.emplace(std::string(declaration.name), Entry{&declaration, nullptr, nullptr});
}

// Binding a name again replaces both the body and the heading; leaving the heading out the second
// time clears the earlier one.
void CommandTable::bind(std::string_view name, Body body, FailureHeading heading) {
    auto it = entries_.find(name);
    if (it == entries_.end()) throw std::logic_error("binding undeclared command " + std::string(name));
    it->second.body = std::move(body);
    it->second.heading = std::move(heading);
}

// The map compares with std::less<>, so a string_view is looked up without building a std::string.
// The pointer stays valid as long as the table, because map nodes do not move and no entry is
// erased.
const CommandTable::Entry* CommandTable::find(std::string_view name) const {
    auto it = entries_.find(name);
    // An empty std::function tests false, so a declared command that nobody bound is reported just
    // like an unknown one.
    if (it == entries_.end() || !it->second.body) return nullptr;
    return &it->second;
}

}  // namespace hl::bridge
