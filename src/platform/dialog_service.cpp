// The page's file open/save and message dialogs. The window backend draws
// them; this decodes what the page asks for and answers what was chosen.

#include <stdexcept>

#include "platform/services.h"

namespace hl::platform {

using bridge::Kind;
using bridge::Outcome;
using bridge::PluginArgType;
using nlohmann::json;

namespace {

bool window_shown(const ServiceContext& ctx) { return ctx.dialogs.shown && ctx.dialogs.shown(); }

// Without a window, only serve mode's stand-in answers.
std::optional<std::string> stand_in_choice(const ServiceContext& ctx, bool save) {
    const std::string& chosen = save ? ctx.dialogs.save_stand_in : ctx.dialogs.open_stand_in;
    if (chosen.empty()) throw std::runtime_error("dialogs need the desktop window");
    return chosen;
}

// Each filter: {name?: text, extensions?: [text]}.
FileChoice::Filter filter_of(const json& f) {
    if (!f.is_object()) throw std::invalid_argument("missing or invalid `filters`");
    FileChoice::Filter filter{bridge::optional_text_arg(f, "name", "Files"), {}};
    if (auto exts = f.find("extensions"); exts != f.end() && !exts->is_null()) {
        if (!exts->is_array()) throw std::invalid_argument("missing or invalid `filters`");
        for (const auto& ext : *exts) {
            if (!ext.is_string()) throw std::invalid_argument("missing or invalid `filters`");
            filter.extensions.push_back(ext.get<std::string>());
        }
    }
    return filter;
}

FileChoice file_choice(const json& args, bool save) {
    FileChoice choice;
    choice.save = save;
    choice.title = bridge::optional_text_arg(args, "title", save ? "Save File" : "Open File");
    if (auto filters = args.find("filters"); filters != args.end() && !filters->is_null())
        for (const auto& f : *filters) choice.filters.push_back(filter_of(f));
    if (save)
        if (auto d = args.find("defaultPath"); d != args.end() && d->is_string()) choice.default_path = d->get<std::string>();
    return choice;
}

// What the user picks is what the file scope then admits beyond its two
// folders: that file to read (an import's recording), that path to write
// once (an export).
Outcome run_chooser(const ServiceContext& ctx, const json& args, bool save) {
    std::optional<std::string> chosen =
        window_shown(ctx) ? ctx.dialogs.choose_file(file_choice(args, save)) : stand_in_choice(ctx, save);
    if (!chosen) return Outcome::null();
    if (ctx.files) {
        if (save) ctx.files->picked_to_save(*chosen);
        else ctx.files->picked_to_open(*chosen);
    }
    return Outcome::value(*chosen);
}

}  // namespace

const bridge::PluginArgs kOpenArgs{{"title", PluginArgType::Text, false}, {"filters", PluginArgType::Array, false}};
const bridge::PluginArgs kSaveArgs{{"title", PluginArgType::Text, false},
                                   {"filters", PluginArgType::Array, false},
                                   {"defaultPath", PluginArgType::Text, false}};

void register_dialog_service(bridge::PluginRegistry& r, const ServiceContext& ctx) {
    r.add("dialog", "open", Kind::Sync, kOpenArgs, [ctx](const json& a) { return run_chooser(ctx, a, false); });
    r.add("dialog", "save", Kind::Sync, kSaveArgs, [ctx](const json& a) { return run_chooser(ctx, a, true); });
    const bridge::PluginArgs message_args{{"kind", PluginArgType::Text, false},
                                          {"title", PluginArgType::Text, false},
                                          {"message", PluginArgType::Text, false}};
    r.add("dialog", "message", Kind::Sync, message_args, [ctx](const json& a) {
        if (!window_shown(ctx)) throw std::runtime_error("dialogs need the desktop window");
        ctx.dialogs.message({bridge::optional_text_arg(a, "kind", "info"), bridge::optional_text_arg(a, "title", "HoundLog"),
                             bridge::optional_text_arg(a, "message")});
        return Outcome::null();
    });
}

}  // namespace hl::platform
