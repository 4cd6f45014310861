#pragma once
// Everything one running HoundLog owns, whichever way it is shown: the
// runtime, the command table with its bound bodies, the platform services and
// the dispatcher between them.
#include <filesystem>
#include <functional>
#include <memory>

#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "bridge/plugin_registry.h"
#include "media/process.h"
#include "platform/runtime.h"
#include "platform/services.h"
#include "platform/shell.h"

namespace hl::app {

struct Host {
    explicit Host(platform::ServiceContext context);
    ~Host();

    platform::ServiceContext context;
    std::unique_ptr<platform::Runtime> runtime;
    bridge::CommandTable commands;
    bridge::PluginRegistry plugins;
    std::unique_ptr<bridge::Dispatcher> dispatcher;
    // The children of tool runs, ended when the host goes.
    std::shared_ptr<media::ChildProcesses> tool_runs = std::make_shared<media::ChildProcesses>();
    // Waits until the database is open and migrated; throws when it could not be.
    std::function<void()> wait_for_database;
};

// How long a tool run may take to end on SIGTERM before it is killed.
inline constexpr std::chrono::milliseconds kToolRunGrace{1500};

// What the window and serve mode see of the host.
platform::AppShell shell(Host& host);

// Builds the host: creates D, registers the platform services in their fixed
// order, binds every command body. The database opens and migrates meanwhile
// on a thread of its own (wait_for_database). `dialogs` are the window's
// (none in serve mode). Throws std::exception on any failure; the caller
// turns that into the start-up failure message.
std::unique_ptr<Host> build_host(platform::Dialogs dialogs);

}  // namespace hl::app
