// The page's file open/save and message dialogs. The window backend draws
// them; this decodes what the page asks for and answers what was chosen.
#include "platform/services.h"

namespace hl::platform {

using bridge::Kind;
using bridge::Outcome;
using nlohmann::json;

namespace {

bool window_shown(const ServiceContext& ctx) { return ctx.dialogs.shown && ctx.dialogs.shown(); }

// Without a window, only serve mode's stand-in answers.
Outcome stand_in_choice(const ServiceContext& ctx, bool save) {
    const std::string& chosen = save ? ctx.dialogs.save_stand_in : ctx.dialogs.open_stand_in;
    if (chosen.empty()) return Outcome::failure("dialogs need the desktop window");
    return Outcome::value(chosen);
}

FileChoice file_choice(const json& args, bool save) {
    FileChoice choice;
    choice.save = save;
    choice.title = args.value("title", std::string(save ? "Save File" : "Open File"));
    for (const auto& f : args.value("filters", json::array())) {
        FileChoice::Filter filter{f.value("name", std::string("Files")), {}};
        for (const auto& ext : f.value("extensions", json::array())) filter.extensions.push_back(ext.get<std::string>());
        choice.filters.push_back(std::move(filter));
    }
    if (save)
        if (auto d = args.find("defaultPath"); d != args.end() && d->is_string()) choice.default_path = d->get<std::string>();
    return choice;
}

Outcome run_chooser(const ServiceContext& ctx, const json& args, bool save) {
    if (!window_shown(ctx)) return stand_in_choice(ctx, save);
    std::optional<std::string> chosen = ctx.dialogs.choose_file(file_choice(args, save));
    return Outcome::value(chosen ? json(*chosen) : json(nullptr));
}

}  // namespace

void register_dialog_service(bridge::PluginRegistry& r, const ServiceContext& ctx) {
    r.add("dialog", "open", Kind::Sync, [ctx](const json& a) { return run_chooser(ctx, a, false); });
    r.add("dialog", "save", Kind::Sync, [ctx](const json& a) { return run_chooser(ctx, a, true); });
    r.add("dialog", "message", Kind::Sync, [ctx](const json& a) {
        if (!window_shown(ctx)) return Outcome::failure("dialogs need the desktop window");
        ctx.dialogs.message({a.value("kind", std::string("info")), a.value("title", std::string("HoundLog")),
                             a.value("message", std::string())});
        return Outcome::null();
    });
}

}  // namespace hl::platform
