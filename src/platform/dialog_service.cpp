// Native GTK dialogs: file open/save for imports and exports, and message
// boxes (the page's alert() also lands here through the webview).
#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/serve_mode.h"
#include "platform/services.h"

namespace hl::platform {

using bridge::Kind;
using bridge::Outcome;
using nlohmann::json;

namespace {

void add_filters(GtkFileChooser* chooser, const json& args) {
    for (const auto& f : args.value("filters", json::array())) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.value("name", std::string("Files")).c_str());
        for (const auto& ext : f.value("extensions", json::array())) {
            std::string e = ext.get<std::string>();
            // GTK patterns are case-sensitive; a recording named CLIP.MP4 must still show.
            std::string pattern = "*.";
            for (char c : e) {
                if (std::isalpha(static_cast<unsigned char>(c))) {
                    pattern += '[';
                    pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    pattern += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    pattern += ']';
                } else {
                    pattern += c;
                }
            }
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// Browser tests cannot click a GTK dialog, so without a window (serve mode
// only) a path named in the environment stands in for the user's choice.
Outcome serve_mode_choice(GtkFileChooserAction action) {
    const char* chosen = serving() ? std::getenv(action == GTK_FILE_CHOOSER_ACTION_SAVE ? "HOUNDLOG_SERVE_SAVE_PATH"
                                                                                       : "HOUNDLOG_SERVE_OPEN_PATH")
                                   : nullptr;
    if (!chosen || !*chosen) return Outcome::failure("dialogs need the desktop window");
    return Outcome::value(std::string(chosen));
}

Outcome run_chooser(const ServiceContext& ctx, const json& args, GtkFileChooserAction action) {
    GtkWindow* parent = ctx.window ? ctx.window() : nullptr;
    if (!parent) return serve_mode_choice(action);
    bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    std::string title = args.value("title", std::string(save ? "Save File" : "Open File"));
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    add_filters(chooser, args);
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (auto d = args.find("defaultPath"); d != args.end() && d->is_string()) {
            std::filesystem::path p = d->get<std::string>();
            if (p.has_parent_path() && p.is_absolute()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
        }
    }
    json result = nullptr;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
            result = std::string(file);
            g_free(file);
        }
    }
    gtk_widget_destroy(dialog);
    return Outcome::value(result);
}

}  // namespace

void register_dialog_service(bridge::PluginRegistry& r, const ServiceContext& ctx) {
    r.add("dialog", "open", Kind::Sync, [ctx](const json& a) { return run_chooser(ctx, a, GTK_FILE_CHOOSER_ACTION_OPEN); });
    r.add("dialog", "save", Kind::Sync, [ctx](const json& a) { return run_chooser(ctx, a, GTK_FILE_CHOOSER_ACTION_SAVE); });
    r.add("dialog", "message", Kind::Sync, [ctx](const json& a) {
        GtkWindow* parent = ctx.window ? ctx.window() : nullptr;
        if (!parent) return Outcome::failure("dialogs need the desktop window");
        std::string kind = a.value("kind", std::string("info"));
        GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
        GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                                   a.value("message", std::string()).c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), a.value("title", std::string("HoundLog")).c_str());
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        return Outcome::null();
    });
}

}  // namespace hl::platform
