#pragma once
// The platform services the page reaches as "plugin:<service>|<command>".
#include <filesystem>
#include <functional>
#include <string>

#include "bridge/plugin_registry.h"

typedef struct _GtkWindow GtkWindow;

namespace hl::platform {

// The application's compile-time identity, as the platform reports it.
struct AppIdentity {
    std::string name, version, identifier;
};

struct ServiceContext {
    std::filesystem::path data_dir;  // D
    std::filesystem::path temp_dir;
    // The window dialogs attach to; null in serve mode, where dialogs refuse.
    std::function<GtkWindow*()> window;
    AppIdentity identity = {};
};

void register_app_services(bridge::PluginRegistry&, const ServiceContext&);   // app, path, resources, event, os, process
void register_fs_service(bridge::PluginRegistry&, const ServiceContext&);
void register_dialog_service(bridge::PluginRegistry&, const ServiceContext&);
void register_opener_service(bridge::PluginRegistry&, const ServiceContext&);
// startup|report: the page's start-up moments, written out while start-up tracing is on.
void register_startup_report(bridge::PluginRegistry&);

// Schemes the desktop may open on the page's behalf; anything else stays shut.
bool is_external_link(std::string_view url);
// Hands a URL to the desktop's default handler. Returns an error text or "".
std::string open_externally(const std::string& url);

}  // namespace hl::platform
