// Hands links and files to the desktop: the default browser or mail client
// for links, the file manager for "show in folder".
#include <gio/gio.h>

#include <stdexcept>

#include "platform/services.h"

namespace hl::platform {

using bridge::Kind;
using bridge::Outcome;
using nlohmann::json;

bool is_external_link(std::string_view url) {
    for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"}) {
        if (url.size() > scheme.size() &&
            std::equal(scheme.begin(), scheme.end(), url.begin(),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            return true;
    }
    return false;
}

void open_externally(const std::string& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "no handler";
        g_clear_error(&error);
        throw std::runtime_error("Failed to open " + url + ": " + text);
    }
}

namespace {

void reveal(const std::string& path) {
    // The file manager's D-Bus interface selects the item; when no file
    // manager offers it, open the containing folder instead.
    GError* error = nullptr;
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    g_object_unref(file);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bool shown = false;
    if (bus) {
        const gchar* uris[] = {uri, nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
        if (reply) {
            shown = true;
            g_variant_unref(reply);
        }
        g_clear_error(&error);
        g_object_unref(bus);
    }
    g_free(uri);
    if (shown) return;
    GFile* parent = g_file_new_for_path(std::filesystem::path(path).parent_path().c_str());
    gchar* parent_uri = g_file_get_uri(parent);
    g_object_unref(parent);
    const std::string parent_text = parent_uri;
    g_free(parent_uri);
    open_externally(parent_text);
}

}  // namespace

void register_opener_service(bridge::PluginRegistry& r, const ServiceContext& ctx) {
    // Only what the page may read is shown: the file manager opens the
    // folder of whatever is named, so a name chosen by a script stays inside.
    auto files = file_scope_of(ctx);
    r.add("opener", "open_url", Kind::Async, {{"url", bridge::PluginArgType::Text, false}}, [](const json& a) {
        std::string url = bridge::optional_text_arg(a, "url");
        if (!is_external_link(url)) throw std::runtime_error("Not allowed to open url " + url);
        open_externally(url);
        return Outcome::null();
    });
    r.add("opener", "reveal_item_in_dir", Kind::Async, {{"path", bridge::PluginArgType::Text, false}},
          [files](const json& a) {
        std::string path = bridge::optional_text_arg(a, "path");
        if (path.empty() || !std::filesystem::path(path).is_absolute())
            throw std::runtime_error("reveal_item_in_dir needs an absolute path");
        reveal(files->readable(path));
        return Outcome::null();
    });
}

}  // namespace hl::platform
