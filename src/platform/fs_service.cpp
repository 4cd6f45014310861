// File access for the page, confined to the temporary directory and the
// application data directory: the page stages photos and reads extracted
// audio there, and has no business anywhere else on the disk.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "bridge/json_bytes.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/services.h"

namespace hl::platform {

using bridge::Kind;
using bridge::Outcome;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

struct Scope {
    fs::path data_dir, temp_dir;
    // Returns the path when allowed; throws the refusal text otherwise.
    fs::path check(const json& args, const char* key = "path") const {
        auto it = args.find(key);
        if (it == args.end() || !it->is_string()) throw std::runtime_error(std::string("missing or invalid `") + key + "`");
        fs::path p = it->get<std::string>();
        if (!p.is_absolute() || !(is_within(p, temp_dir) || is_within(p, data_dir)))
            throw std::runtime_error("forbidden path: " + p.string());
        return p;
    }
};

std::string read_all(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(os_error_text(errno));
    std::string out;
    char buf[1 << 16];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    int err = errno;
    ::close(fd);
    if (n < 0) throw std::runtime_error(os_error_text(err));
    return out;
}

void write_all(const fs::path& p, std::string_view data, bool append) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0) throw std::runtime_error(os_error_text(errno));
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            throw std::runtime_error(os_error_text(err));
        }
        off += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) throw std::runtime_error(os_error_text(errno));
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

}  // namespace

void register_fs_service(bridge::PluginRegistry& r, const ServiceContext& ctx) {
    Scope scope{ctx.data_dir, ctx.temp_dir};
    r.add("fs", "read_file", Kind::Sync,
          [scope](const json& a) { return Outcome::json_text(bridge::bytes_to_json_array(read_all(scope.check(a)))); });
    r.add("fs", "read_text_file", Kind::Sync, [scope](const json& a) {
        return Outcome::json_text(json(read_all(scope.check(a))).dump(-1, ' ', false, json::error_handler_t::replace));
    });
    r.add("fs", "write_file", Kind::Sync, [scope](const json& a) {
        write_all(scope.check(a), bytes_arg(a), a.value("append", false));
        return Outcome::null();
    });
    r.add("fs", "write_text_file", Kind::Sync, [scope](const json& a) {
        write_all(scope.check(a), a.at("contents").get<std::string>(), a.value("append", false));
        return Outcome::null();
    });
    r.add("fs", "exists", Kind::Sync, [scope](const json& a) {
        std::error_code ec;
        return Outcome::value(fs::exists(fs::symlink_status(scope.check(a), ec)));
    });
    r.add("fs", "remove", Kind::Sync, [scope](const json& a) {
        fs::path p = scope.check(a);
        std::error_code ec;
        if (a.value("recursive", false)) fs::remove_all(p, ec);
        else if (!fs::remove(p, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
        if (ec) return Outcome::failure(os_error_text(ec));
        return Outcome::null();
    });
    r.add("fs", "mkdir", Kind::Sync, [scope](const json& a) {
        fs::path p = scope.check(a);
        std::error_code ec;
        if (a.value("recursive", false)) fs::create_directories(p, ec);
        else fs::create_directory(p, ec);
        if (ec) return Outcome::failure(os_error_text(ec));
        return Outcome::null();
    });
}

}  // namespace hl::platform
