#pragma once
// Everything one running HoundLog owns, whichever way it is shown: the
// runtime, the command table with its bound bodies, the platform services and
// the dispatcher between them.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "alerts/alert_service.h"
#include "mqtt/link.h"
#include "app/run_context.h"
#include "bridge/channels.h"
#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "bridge/plugin_registry.h"
#include "desktop/notifier.h"
#include "desktop/sleep_inhibitor.h"
#include "media/process.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "platform/services.h"
#include "platform/shell.h"
#include "updater/updater.h"

namespace hl::app {

struct Host {
    explicit Host(platform::ServiceContext context, std::unique_ptr<platform::PrivateTempDir> temp = nullptr);
    ~Host();

    // The app's own temporary folder (context.temp_dir), removed after
    // everything that may write there has gone: declared first, so destroyed last.
    std::unique_ptr<platform::PrivateTempDir> temp;
    platform::ServiceContext context;
    std::unique_ptr<platform::Runtime> runtime;
    bridge::CommandTable commands;
    // Events of long calls (update downloads), fetched by the page.
    bridge::Channels channels;
    bridge::PluginRegistry plugins;
    std::unique_ptr<bridge::Dispatcher> dispatcher;
    // The children of tool runs, ended when the host goes.
    std::shared_ptr<media::ChildProcesses> tool_runs = std::make_shared<media::ChildProcesses>();
    // The releases checked and whether one was installed (null in hosts
    // built without the platform services, e.g. a benchmark's).
    std::unique_ptr<updater::Updater> updater;
    // The alert settings, their deliveries and the sends in flight, stopped
    // first when the host goes so no send holds up quitting.
    // The owner's broker, when MQTT is on; the alerts service configures it.
    std::shared_ptr<mqtt::Link> mqtt;
    std::shared_ptr<alerts::AlertService> alerts;
    // Waits until the database is open and migrated; throws when it could not be.
    std::function<void()> wait_for_database;
    // Held while the page reports a running session; let go when it ends and
    // when the host goes (null in hosts built without the platform services).
    std::unique_ptr<desktop::SleepInhibitor> keep_awake;
    std::unique_ptr<desktop::Notifier> notifier;
    // The page asks first when the window is closed (a session or job runs).
    std::atomic<bool> close_guarded{false};
};

// The channel on which the core tells the page what the desktop did: a
// notification clicked ({"open": PATH}), the window's closing held
// ({"closeRequested": true}).
inline constexpr const char* kDesktopChannel = "desktop";

// How long a tool run may take to end on SIGTERM before it is killed.
inline constexpr std::chrono::milliseconds kToolRunGrace{1500};

// What serve mode and the media server see of the host.
platform::AppShell shell(Host& host);

// Builds the host: creates D (0700) and the app's own temporary folder in
// the system's, registers the platform services in their fixed
// order, binds every command body. The database opens and migrates meanwhile
// on a thread of its own (wait_for_database). `dialogs` are the window's
// (none in serve mode). Throws std::exception on any failure; the caller
// turns that into the start-up failure message.
std::unique_ptr<Host> build_host(const RunContext& run, platform::Dialogs dialogs);

// The updater's configuration for this run: the built-in one, and in serve
// mode alone the test's loopback stand-in and key.
updater::UpdaterConfig updater_config(const RunContext& run);

}  // namespace hl::app
