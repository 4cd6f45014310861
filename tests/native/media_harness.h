/*
 * Gives a test its own command stack: two private directories, a file scope over them, a command
 * table bound to that scope, and a dispatcher that takes JSON text. A test records picks first,
 * since the commands consult the same scope object, then sends a command and reads the Outcome,
 * whose body is JSON on success and plain text on failure. The free helpers below write and read
 * whole files as bytes.
 */
#pragma once
// A HoundLog command table with the media commands bound over a private data
// directory D and a private temporary directory, called through a real
// dispatcher with JSON exactly as the page calls it.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "bridge/plugin_registry.h"
#include "media/commands.h"
#include "platform/runtime.h"
#include "platform/services.h"
#include "test_support.h"

namespace hl::test {

class MediaHarness {
public:
    MediaHarness()
        : context{data_.path(), temp_.path(), {}},
          runtime_(1, 2),
          dispatcher_(table_, plugins_, acl_,
                      bridge::Executors{[this](bridge::Task t) { runtime_.run_task(std::move(t)); },
                                        [](bridge::Task t) { platform::run_on_main(std::move(t)); }}) {
        // Set before the binding, which receives this very pointer, so picks recorded later
        // through context.files reach the commands.
        context.files = std::make_shared<base::FileScope>(context.data_dir, context.temp_dir);
        media::bind_commands(table_, context.files);
    }

    // What the dialogs would record: the user picked `path` to open or to save.
    void picked_to_open(const std::filesystem::path& path) { context.files->picked_to_open(path.string()); }
    void picked_to_save(const std::filesystem::path& path) { context.files->picked_to_save(path.string()); }

    const std::filesystem::path& D() const { return data_.path(); }
    const std::filesystem::path& tmp() const { return temp_.path(); }

    bridge::Outcome call(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object(),
                         int timeout_ms = 60000) {
        return hl::test::call(dispatcher_, nlohmann::json{{"cmd", cmd}, {"args", args}}.dump(), timeout_ms);
    }
    // Dispatches every call before waiting, so async bodies run side by side.
    std::vector<bridge::Outcome> call_all(const std::vector<std::pair<std::string, nlohmann::json>>& calls,
                                          int timeout_ms = 60000) {
        // Sized up front so that each callback can fill its own slot, which keeps answers in call
        // order whatever order they arrive in.
        std::vector<bridge::Outcome> out(calls.size());
        std::size_t answered = 0;
        for (std::size_t i = 0; i < calls.size(); ++i)
            dispatcher_.dispatch(nlohmann::json{{"cmd", calls[i].first}, {"args", calls[i].second}}.dump(),
                                 [&, i](bridge::Outcome o) {
                                     out[i] = std::move(o);
                                     ++answered;
                                 });
        // GLib's monotonic clock counts microseconds, so 60000 ms becomes 60,000,000.
        gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
        // Work queued on the default main context runs only while this loop iterates it; FALSE
        // returns at once when nothing is pending, so the deadline is still checked.
        while (answered < calls.size() && g_get_monotonic_time() < deadline)
            g_main_context_iteration(nullptr, FALSE), g_usleep(200);
        if (answered < calls.size()) throw std::runtime_error("calls not answered within the timeout");
        return out;
    }
    // The answer of a call expected to succeed.
    nlohmann::json ok(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object()) {
        auto o = call(cmd, args);
        EXPECT_TRUE(o.ok) << cmd << " failed: " << o.body;
        // EXPECT_TRUE does not stop the test, so a failure returns null here instead of parsing
        // plain failure text, which would throw.
        return o.ok ? nlohmann::json::parse(o.body) : nlohmann::json();
    }
    // The failure text of a call expected to fail.
    std::string err(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object()) {
        auto o = call(cmd, args);
        EXPECT_FALSE(o.ok) << cmd << " answered " << o.body;
        return o.ok ? std::string() : o.body;
    }

private:
    // Members are initialised in declaration order and context takes both paths, so these must
    // stay above it.
    TempDir data_, temp_;

public:
    platform::ServiceContext context;

private:
    bridge::CommandTable table_;
    bridge::PluginRegistry plugins_;
    bridge::Acl acl_;
    platform::Runtime runtime_;
    // Its executor calls into runtime_, so it is declared after it and destroyed first.
    bridge::Dispatcher dispatcher_;
};

inline nlohmann::json byte_array(std::initializer_list<int> bytes) { return nlohmann::json(std::vector<int>(bytes)); }

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    FILE* f = std::fopen(p.c_str(), "wb");
    // A fatal assertion leaves only this function; the calling test carries on.
    ASSERT_NE(f, nullptr) << p;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline std::string read_bytes(const std::filesystem::path& p) {
    std::string out;
    FILE* f = std::fopen(p.c_str(), "rb");
    // A missing file reads the same as an empty one.
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

}  // namespace hl::test
