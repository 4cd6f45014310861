// The desktop's modal dialogs on GTK: file open/save for imports and exports,
// and message boxes.
#include <gtk/gtk.h>

#include <cctype>
#include <filesystem>

#include "window/gtk_window.h"

namespace hl::window {

namespace {

// Each entry becomes one choice in the chooser's file-type list, in the order given. The chooser
// takes over the new filter's floating reference, so nothing is released here. An entry without
// extensions yields a filter that matches no file.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const std::string& e : f.extensions) {
            // GTK patterns are case-sensitive; a recording named CLIP.MP4 must still show.
            std::string pattern = "*.";
            // The extension comes without its dot: "mp4" turns into "*.[mM][pP]4", because the
            // digit is not a letter and is copied as it stands. The unsigned char casts keep bytes
            // above 127 from reaching isalpha as negative values.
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

}  // namespace

// Blocks in a nested main loop until the user answers, so other callbacks can run meanwhile.
// Returns nothing on cancel, on closing the dialog, or when the choice has no local path.
// default_path is read for saving and ignored for opening.
std::optional<std::string> choose_file(const Window& parent, bool save, const std::string& title,
                                       const std::vector<FileFilter>& filters,
                                       const std::optional<std::string>& default_path) {
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), gtk_window_of(parent), action, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    add_filters(chooser, filters);
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (default_path) {
            // "/home/a/clip.mp4" opens the folder /home/a with the name clip.mp4 filled in; a bare
            // "clip.mp4" fills in the name and leaves the folder to GTK.
            std::filesystem::path p = *default_path;
            if (p.has_parent_path() && p.is_absolute()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
        }
    }
    std::optional<std::string> result;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
            result = std::string(file);
            g_free(file);
        }
    }
    // gtk_dialog_run leaves the dialog alive, so the file name is read before this and the dialog
    // must be destroyed on every outcome.
    gtk_widget_destroy(dialog);
    return result;
}

void message_box(const Window& parent, MessageKind kind, const std::string& title, const std::string& message) {
    GtkMessageType type = kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                          : kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                         : GTK_MESSAGE_INFO;
    // The text goes in through "%s" so that a percent sign in the message is shown rather than
    // read as a format.
    GtkWidget* dialog =
        gtk_message_dialog_new(gtk_window_of(parent), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace hl::window
