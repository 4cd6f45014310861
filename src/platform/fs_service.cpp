// File access for the page, confined to what lies below the app's own
// temporary folder and the application data directory (base/file_scope.h):
// the page stages photos and reads extracted audio there, and has no
// business anywhere else on the disk, nor with either folder as a whole.

#include <stdexcept>

#include "base/file_io.h"
#include "bridge/json_bytes.h"
#include "bridge/plugin_args.h"
#include "base/os_error.h"
#include "platform/services.h"

namespace hl::platform {

using bridge::Kind;
using bridge::Outcome;
using bridge::PluginArgType;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

struct Scope {
    std::shared_ptr<const base::FileScope> files;
    // Returns the path when allowed; throws the refusal text otherwise.
    fs::path check(const json& args, const char* key = "path") const { return files->inside(bridge::text_arg(args, key)); }
};

// Whole-file writes for write_file and write_text_file.
void store(const fs::path& p, std::string_view data, bool append) {
    if (append) base::append_file(p, data);
    else base::write_file(p, data);
}

std::string bytes_arg(const json& args) {
    const auto& data = args.at("data");
    std::string bytes;
    bytes.reserve(data.size());
    for (const auto& v : data) {
        if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 255) throw std::runtime_error("invalid `data`: expected bytes 0..255");
        bytes.push_back(static_cast<char>(v.get<int64_t>()));
    }
    return bytes;
}

// What each command reads; the dispatcher refuses a call that does not fit.
const bridge::PluginArgDeclaration kPath{"path", PluginArgType::Text};
const bridge::PluginArgDeclaration kAppend{"append", PluginArgType::Boolean, false};
const bridge::PluginArgDeclaration kRecursive{"recursive", PluginArgType::Boolean, false};

}  // namespace

std::shared_ptr<base::FileScope> file_scope_of(const ServiceContext& ctx) {
    return ctx.files ? ctx.files : std::make_shared<base::FileScope>(ctx.data_dir, ctx.temp_dir);
}

void register_fs_service(bridge::PluginRegistry& r, const ServiceContext& ctx) {
    Scope scope{file_scope_of(ctx)};
    r.add("fs", "read_file", Kind::Sync, {kPath},
          [scope](const json& a) { return Outcome::json_text(bridge::bytes_to_json_array(base::read_file(scope.check(a)))); });
    r.add("fs", "read_text_file", Kind::Sync, {kPath}, [scope](const json& a) {
        return Outcome::json_text(json(base::read_file(scope.check(a))).dump(-1, ' ', false, json::error_handler_t::replace));
    });
    r.add("fs", "write_file", Kind::Sync, {kPath, {"data", PluginArgType::Array}, kAppend}, [scope](const json& a) {
        store(scope.check(a), bytes_arg(a), bridge::flag_arg(a, "append"));
        return Outcome::null();
    });
    r.add("fs", "write_text_file", Kind::Sync, {kPath, {"contents", PluginArgType::Text}, kAppend},
          [scope](const json& a) {
        store(scope.check(a), bridge::text_arg(a, "contents"), bridge::flag_arg(a, "append"));
        return Outcome::null();
    });
    r.add("fs", "exists", Kind::Sync, {kPath}, [scope](const json& a) {
        std::error_code ec;
        return Outcome::value(fs::exists(fs::symlink_status(scope.check(a), ec)));
    });
    r.add("fs", "remove", Kind::Sync, {kPath, kRecursive}, [scope](const json& a) {
        fs::path p = scope.check(a);
        std::error_code ec;
        if (bridge::flag_arg(a, "recursive")) fs::remove_all(p, ec);
        else if (!fs::remove(p, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
        if (ec) throw std::runtime_error(base::os_error_text(ec));
        return Outcome::null();
    });
    r.add("fs", "mkdir", Kind::Sync, {kPath, kRecursive}, [scope](const json& a) {
        fs::path p = scope.check(a);
        std::error_code ec;
        if (bridge::flag_arg(a, "recursive")) fs::create_directories(p, ec);
        else fs::create_directory(p, ec);
        if (ec) throw std::runtime_error(base::os_error_text(ec));
        return Outcome::null();
    });
}

}  // namespace hl::platform
