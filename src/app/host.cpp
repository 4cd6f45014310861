#include "app/host.h"

#include "alerts/commands.h"
#include "app/identity.h"
#include "app/mqtt_hooks.h"
#include "app/security.h"
#include "documents/commands.h"
#include "media/commands.h"
#include "monitor_server/commands.h"
#include "base/os_error.h"
#include "bridge/channels.h"
#include "desktop/commands.h"
#include "platform/assets.h"
#include "platform/sql_service.h"
#include "updater/updater.h"

namespace hl::app {

namespace fs = std::filesystem;

Host::Host(platform::ServiceContext ctx, std::unique_ptr<platform::PrivateTempDir> own_temp)
    : temp(std::move(own_temp)), context(std::move(ctx)), runtime(std::make_unique<platform::Runtime>()) {
    // The executors hold the bare runtime pointer, so no task may be handed to them once the
    // runtime is gone.
    dispatcher = std::make_unique<bridge::Dispatcher>(
        commands, plugins, window_acl(),
        bridge::Executors{[rt = runtime.get()](bridge::Task t) { rt->run_task(std::move(t)); },
                          [](bridge::Task t) { platform::run_on_main(std::move(t)); },
                          [rt = runtime.get()](bridge::Task t) { rt->run_tool(std::move(t)); }});
}

Host::~Host() {
    // Quitting must not wait for an encode nor for an alert's server: end
    // the children (their runs then return at once) and cancel the sends in
    // flight (a test send's body then returns at once), then stop the workers, which may still hold
    // replies, before the tables go away.
    tool_runs->end_all(kToolRunGrace);
    // Null when build_host threw before it reached the alert service.
    if (alerts) alerts->stop();
    runtime->stop();
}

// The AppShell borrows the dispatcher and the runtime, so the Host must outlive it.
platform::AppShell shell(Host& host) {
    return {host.dispatcher.get(), host.runtime.get(), host.context,
            [](std::string_view media_origin) { return content_security_policy(media_origin); }};
}

updater::UpdaterConfig updater_config(const RunContext& run) {
    return run.serving() ? updater::updater_config(run.update_endpoint, run.update_pubkey) : updater::updater_config();
}

std::unique_ptr<Host> build_host(const RunContext& run, platform::Dialogs dialogs) {
    if (run.serving()) {
        // Set before `dialogs` is moved into the context below.
        dialogs.open_stand_in = run.open_path;
        dialogs.save_stand_in = run.save_path;
    }
    platform::prepare_data_dir(run.data_dir);
    auto temp = std::make_unique<platform::PrivateTempDir>(run.temp_dir);
    platform::ServiceContext ctx{run.data_dir, temp->path(), std::move(dialogs), {kProductName, kVersion, kIdentifier},
                                 run.home_dir, run.locale};
    // Must be set before the Host copies ctx, so that its copy shares this one FileScope with the
    // media and document commands.
    ctx.files = std::make_shared<base::FileScope>(ctx.data_dir, ctx.temp_dir);

    auto host = std::make_unique<Host>(ctx, std::move(temp));
    auto& p = host->plugins;
    // Services in their fixed order: SQL, opener, file system, dialogs,
    // updater, OS information, process (the last two with the core set).
    host->wait_for_database = platform::register_sql_service_in_background(p, ctx);
    platform::register_opener_service(p, ctx);
    platform::register_fs_service(p, ctx);
    platform::register_dialog_service(p, ctx);
    // An empty cache_dir stays empty; joined with "updates" it would become a path relative to the
    // working directory. The config is worked out once here and copied into the lambda, which
    // therefore does not need `run` later.
    host->updater = std::make_unique<updater::Updater>(run.cache_dir.empty() ? fs::path() : run.cache_dir / "updates", kVersion,
                                                       [config = updater_config(run)] { return config; }, host->channels);
    host->updater->register_commands(p);
    platform::register_app_services(p, ctx);
    updater::register_restart(p, *host->updater);  // process: restart into the installed current version
    platform::register_channel_service(p, host->channels);
    platform::register_startup_report(p);

    media::bind_commands(host->commands, ctx.files, host->tool_runs);
    documents::bind_commands(host->commands, ctx.files);
    const desktop::BusAddresses buses{run.system_bus_address, run.session_bus_address};
    host->keep_awake = std::make_unique<desktop::SleepInhibitor>(buses);
    host->notifier = std::make_unique<desktop::Notifier>(
        buses, [&channels = host->channels](const std::string& path) { channels.post(kDesktopChannel, {{"open", path}}); });
    desktop::bind_commands(host->commands, *host->keep_awake, *host->notifier);
    host->commands.bind("set_close_guard", [guard = &host->close_guarded](const bridge::Args& a) {
        guard->store(a.boolean("active"));
        return bridge::Outcome::null();
    });
    // A missing logo gives the monitor server an empty view and does not stop the start.
    const platform::Asset* logo = platform::find_asset("/houndlog-logo.png");
    // One object for the monitor server's commands and the MQTT link, so both work on the same
    // session requests.
    auto requests = std::make_shared<monitor_server::SessionRequests>();
    monitor_server::bind_commands(host->commands, ctx.data_dir, host->runtime->io(),
                                  logo ? logo->bytes : std::string_view(), requests,
                                  [keep_awake = host->keep_awake.get()](bool active) {
                                      if (active) keep_awake->hold();
                                      else keep_awake->release();
                                  });
    // Made before the alert service, whose hooks are built from this link.
    host->mqtt = make_mqtt_link(mqtt_device(ctx.data_dir, kVersion), requests);
    alerts::RetryPolicy retries;
    // Zero or less keeps RetryPolicy's own limit; 1500 sets it to 1.5 s.
    if (run.serving() && run.alert_retry_limit_ms > 0)
        retries.give_up_after = std::chrono::milliseconds(run.alert_retry_limit_ms);
    host->alerts = std::make_shared<alerts::AlertService>(ctx.data_dir, mqtt_hooks(host->mqtt), retries);
    alerts::bind_commands(host->commands, host->alerts);
    return host;
}

}  // namespace hl::app
