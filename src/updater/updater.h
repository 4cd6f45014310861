#pragma once
// The updater service ("plugin:updater|check", "download", "install",
// "download_and_install") and the restart that starts the installed version.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bridge/channels.h"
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

// The compiled-in configuration. Serve mode alone also passes the endpoint
// and key a test set (HOUNDLOG_UPDATE_ENDPOINT and HOUNDLOG_UPDATE_PUBKEY,
// read at start-up), and only an endpoint on loopback is taken, so tests can
// stand in for the vendor without any build trusting another host or key.
UpdaterConfig updater_config(const std::string& serve_endpoint = {}, const std::string& serve_key = {});

// The manifest's platform entry this installation takes.
std::string update_platform_key(bool system_install);

// One running application's updater: the releases it has checked, by the id
// the page holds, and whether it has installed one. Owned by the host; the
// registry its commands are added to must not outlive it.
class Updater {
public:
    // `current_version` is the running application's version; downloads go
    // to `downloads_dir` (made 0700; it must lie outside the page's file
    // scope); progress events go to the channel the page names.
    // Tests hand their own configuration source; the app uses updater_config.
    Updater(std::filesystem::path downloads_dir, std::string current_version, UpdaterConfigSource config,
            bridge::Channels& channels);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // "plugin:updater|check", "download", "install", "download_and_install".
    void register_commands(bridge::PluginRegistry&);

    // The program a restart executes: the installed current version when this
    // process runs from the per-user installation or has installed an update,
    // else this same program. "" when that program is missing.
    std::filesystem::path restart_executable() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// "plugin:process|restart": answers, then executes the updater's
// restart_executable() with this process's arguments.
void register_restart(bridge::PluginRegistry&, const Updater&);

// Marks every descriptor above stderr close-on-exec, so listening sockets and
// open files never leak into a program this process executes.
void close_descriptors_on_exec();

}  // namespace hl::updater
