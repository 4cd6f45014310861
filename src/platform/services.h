#pragma once
// The platform services the page reaches as "plugin:<service>|<command>".
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_scope.h"
#include "bridge/channels.h"
#include "bridge/plugin_registry.h"

namespace hl::platform {

// The application's compile-time identity, as the platform reports it.
struct AppIdentity {
    std::string name, version, identifier;
};

// What the page asks a file dialog for.
struct FileChoice {
    bool save = false;
    std::string title;
    struct Filter {
        std::string name;
        std::vector<std::string> extensions;
    };
    std::vector<Filter> filters;
    std::optional<std::string> default_path;  // save only
};

struct MessageBox {
    std::string kind;  // "info", "warning" or "error"
    std::string title;
    std::string message;
};

// The desktop's modal dialogs over the main window, filled by start-up from
// the window backend. Empty in serve mode; `shown` is false until the window
// is on screen and once it has closed. Dialogs refuse when there is no window.
struct Dialogs {
    std::function<bool()> shown;
    // The chosen path, or nothing when the user cancelled.
    std::function<std::optional<std::string>(const FileChoice&)> choose_file;
    std::function<void(const MessageBox&)> message;
    // Serve mode's stand-ins for the user's choice, as start-up read them
    // (browser tests cannot click a native dialog); empty in the window.
    std::string open_stand_in;
    std::string save_stand_in;
};

struct ServiceContext {
    std::filesystem::path data_dir;  // D
    std::filesystem::path temp_dir;  // the app's own (PrivateTempDir)
    Dialogs dialogs;
    AppIdentity identity = {};
    std::filesystem::path home_dir = "/";  // path|resolve_directory "home"
    std::string locale = {};               // os|locale, as POSIX names it ("de_AT.UTF-8"); "" for none
    // The page's file scope over data_dir and temp_dir, shared with the media
    // commands: the dialogs record the user's picks in it. Null in hosts
    // without dialogs (a test's): the file service then judges by the two
    // folders alone.
    std::shared_ptr<base::FileScope> files = {};
};

// The context's file scope, or one over its two folders when it has none.
std::shared_ptr<base::FileScope> file_scope_of(const ServiceContext& ctx);

void register_app_services(bridge::PluginRegistry&, const ServiceContext&);   // app, path, resources, event, os, process
void register_fs_service(bridge::PluginRegistry&, const ServiceContext&);
void register_dialog_service(bridge::PluginRegistry&, const ServiceContext&);
void register_opener_service(bridge::PluginRegistry&, const ServiceContext&);
// channel|fetch: the events posted on a channel the page named (bridge/channels.h).
void register_channel_service(bridge::PluginRegistry&, bridge::Channels&);
// startup|report: the page's start-up moments, written out while start-up tracing is on.
void register_startup_report(bridge::PluginRegistry&);

// Schemes the desktop may open on the page's behalf; anything else stays shut.
bool is_external_link(std::string_view url);
// Hands a URL to the desktop's default handler; throws std::runtime_error
// ("Failed to open URL: REASON") when none takes it.
void open_externally(const std::string& url);

}  // namespace hl::platform
