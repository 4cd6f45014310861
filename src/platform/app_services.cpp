/*
 * Registers the small synchronous commands that tell the page about the app, its paths and the
 * operating system, and the one that ends the program. Handlers read their JSON arguments and wrap
 * the result in an Outcome. What they need from the context is captured by value at registration,
 * so later changes to the caller's context do not reach them. Path commands other than the
 * directory lookup work on the text alone and never touch the disk.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "bridge/plugin_args.h"
#include "platform/runtime.h"
#include "platform/services.h"

namespace hl::platform {

using bridge::Kind;
using bridge::Outcome;
using bridge::PluginArgType;
using bridge::text_arg;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Maps a directory name to a folder from the context; the three app names share the data folder,
// and an unknown name throws.
Outcome resolve_directory(const ServiceContext& ctx, const json& args) {
    std::string dir = text_arg(args, "directory");
    fs::path base;
    if (dir == "temp") base = ctx.temp_dir;
    else if (dir == "appData" || dir == "appConfig" || dir == "appLocalData") base = ctx.data_dir;
    else if (dir == "home") base = ctx.home_dir;
    else throw std::runtime_error("unknown path: unsupported directory `" + dir + "`");
    // A missing, empty or non-text path is no error: the result is then the directory itself.
    if (auto p = args.find("path"); p != args.end() && p->is_string() && !p->get<std::string>().empty())
        base /= p->get<std::string>();
    return Outcome::value(base.string());
}

}  // namespace

void register_app_services(bridge::PluginRegistry& r, const ServiceContext& ctx) {
    const AppIdentity id = ctx.identity;
    r.add("app", "name", Kind::Sync, [id](const json&) { return Outcome::value(id.name); });
    r.add("app", "version", Kind::Sync, [id](const json&) { return Outcome::value(id.version); });
    r.add("app", "identifier", Kind::Sync, [id](const json&) { return Outcome::value(id.identifier); });
    r.add("app", "bundle_type", Kind::Sync, [](const json&) { return Outcome::value("deb"); });

    const bridge::PluginArgs path_arg{{"path", PluginArgType::Text}};
    r.add("path", "resolve_directory", Kind::Sync, {{"directory", PluginArgType::Text}}, [ctx](const json& a) { return resolve_directory(ctx, a); });
    r.add("path", "join", Kind::Sync, {{"paths", PluginArgType::TextList, false}}, [](const json& a) {
        fs::path out;
        // Missing paths count as an empty list and give "". The parts "a", "b" and "../c" give
        // "a/c", while an absolute part replaces what came before it.
        for (const auto& part : a.value("paths", json::array())) out /= part.get<std::string>();
        return Outcome::value(out.lexically_normal().string());
    });
    // Purely lexical: "a/./b/../c" becomes "a/c", and symbolic links are not followed.
    r.add("path", "normalize", Kind::Sync, path_arg,
          [](const json& a) { return Outcome::value(fs::path(text_arg(a, "path")).lexically_normal().string()); });
    // "/a/b.txt" gives "b.txt", but a trailing slash, as in "/a/b/", gives "".
    r.add("path", "basename", Kind::Sync, path_arg,
          [](const json& a) { return Outcome::value(fs::path(text_arg(a, "path")).filename().string()); });
    // "/a/b.txt" gives "/a", and a bare "b.txt" gives "".
    r.add("path", "dirname", Kind::Sync, path_arg,
          [](const json& a) { return Outcome::value(fs::path(text_arg(a, "path")).parent_path().string()); });
    r.add("path", "extname", Kind::Sync, path_arg, [](const json& a) {
        auto ext = fs::path(text_arg(a, "path")).extension().string();
        // Drops the dot, so "a.tar.gz" gives "gz". The empty test is needed because substr(1)
        // throws on an empty string; ".profile" has no extension and takes that branch.
        return Outcome::value(ext.empty() ? ext : ext.substr(1));
    });
    r.add("path", "is_absolute", Kind::Sync, path_arg,
          [](const json& a) { return Outcome::value(fs::path(text_arg(a, "path")).is_absolute()); });

    // Handles the page may hold (updater downloads) are released here; the
    // native core keeps none of its own yet, so closing is always fine.
    r.add("resources", "close", Kind::Sync, [](const json&) { return Outcome::null(); });

    r.add("os", "platform", Kind::Sync, [](const json&) { return Outcome::value("linux"); });
    r.add("os", "family", Kind::Sync, [](const json&) { return Outcome::value("unix"); });
    r.add("os", "os_type", Kind::Sync, [](const json&) { return Outcome::value("linux"); });
    r.add("os", "exe_extension", Kind::Sync, [](const json&) { return Outcome::value(""); });
    r.add("os", "arch", Kind::Sync, [](const json&) {
        // Zeroed first, so the text is empty should uname() fail.
        utsname u{};
        uname(&u);
        return Outcome::value(std::string(u.machine));
    });
    r.add("os", "version", Kind::Sync, [](const json&) {
        utsname u{};
        uname(&u);
        // This is the kernel's release, not the distribution's version.
        return Outcome::value(std::string(u.release));
    });
    r.add("os", "locale", Kind::Sync, [locale = ctx.locale](const json&) {
        if (locale.empty()) return Outcome::null();
        // "en_US.UTF-8" becomes "en-US". Without a dot, find() returns npos and substr() keeps the
        // whole text.
        std::string s = locale.substr(0, locale.find('.'));
        for (auto& c : s)
            if (c == '_') c = '-';
        return Outcome::value(s);
    });

    r.add("process", "exit", Kind::Sync, {{"code", PluginArgType::Integer, false}}, [](const json& a) -> Outcome {
        // Not std::exit here: the pool and io threads would still run while
        // static objects are destroyed under them. Ending the main loop
        // returns to start-up, which stops children and threads in order.
        auto code = a.find("code");
        // A missing or null code means 0; the end test comes first because the end iterator must
        // not be dereferenced.
        quit_main_loop(code == a.end() || code->is_null() ? 0 : code->get<int>());
        return Outcome::null();
    });
}

}  // namespace hl::platform
