#pragma once
// The updater service ("plugin:updater|check", "download", "install",
// "download_and_install") and the restart that starts the installed version.
#include <filesystem>
#include <functional>
#include <string>

#include "bridge/plugin_registry.h"

// Deployment values, fixed when the release is built (scripts/package passes
// them). Without a key the updater refuses to check rather than trust anything.
#ifndef HOUNDLOG_UPDATE_ENDPOINT
#define HOUNDLOG_UPDATE_ENDPOINT "https://releases.houndlog.app/releases/latest.json"
#endif
#ifndef HOUNDLOG_UPDATE_PUBKEY
#define HOUNDLOG_UPDATE_PUBKEY ""
#endif

namespace hl::updater {

struct UpdaterConfig {
    std::string endpoint;
    std::string public_key;  // Base64 of the two-line minisign public-key file
    std::filesystem::path install_root;  // empty: per_user_install_root()
};
using UpdaterConfigSource = std::function<UpdaterConfig()>;

// The compiled-in configuration. Serve mode (`serve_mode`) alone also takes
// HOUNDLOG_UPDATE_ENDPOINT and HOUNDLOG_UPDATE_PUBKEY from the environment,
// and only an endpoint on loopback, so tests can stand in for the vendor
// without any build trusting another host or key.
UpdaterConfig updater_config(bool serve_mode);

// The manifest's platform entry this installation takes.
std::string update_platform_key(bool system_install);

// Tests hand their own configuration source; the app uses updater_config.
// `current_version` is the running application's version; downloads go to
// `data_dir`/updates.
void register_updater_service(bridge::PluginRegistry&, const std::filesystem::path& data_dir,
                              std::string current_version, UpdaterConfigSource config);

// The program a restart executes: the installed current version when this
// process runs from the per-user installation or has installed an update,
// else this same program. "" when that program is missing.
std::filesystem::path restart_executable();

// "plugin:process|restart": answers, then executes restart_executable()
// with this process's arguments.
void register_restart(bridge::PluginRegistry&);

// Marks every descriptor above stderr close-on-exec, so listening sockets and
// open files never leak into a program this process executes.
void close_descriptors_on_exec();

}  // namespace hl::updater
