#include <unistd.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

#include "base/base64.h"
#include "bridge/channels.h"
#include "bridge/plugin_args.h"
#include "updater/http_fetch.h"
#include "updater/leftover.h"
#include "updater/minisign.h"
#include "updater/package_file.h"
#include "updater/release_manifest.h"
#include "updater/update_install.h"
#include "updater/updater.h"

namespace hl::updater {

using bridge::Kind;
using bridge::Outcome;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kManifestLimit = 1u << 20;
constexpr std::uint64_t kPackageLimit = 1ull << 30;

struct Pending {
    ReleaseManifest manifest;
    // The verified package, open since it was checked, and the SHA-256 of
    // what was checked; none until downloaded.
    std::shared_ptr<PackageFile> downloaded;
    std::string sha256;
};

}  // namespace

// The releases checked and not yet installed, by the id the page holds, and
// whether this process has installed one (a restart then starts it).
struct Updater::State {
    fs::path downloads_dir;
    std::string current_version;
    UpdaterConfigSource config;
    bridge::Channels& channels;
    std::mutex mutex;
    std::map<std::int64_t, Pending> pending;
    std::int64_t next_rid = 1;
    std::atomic<bool> installed{false};
};

namespace {

using State = Updater::State;

fs::path self_exe() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
}

// None when the per-user folder is asked for and HOME is unknown.
std::optional<fs::path> install_root(const UpdaterConfig& cfg) {
    if (!cfg.install_root.empty()) return cfg.install_root;
    return per_user_install_root();
}

bool system_install(const UpdaterConfig& cfg) {
    return install_kind(self_exe(), install_root(cfg).value_or(fs::path())) == InstallKind::System;
}

minisign::PublicKey load_key(const UpdaterConfig& cfg) {
    if (cfg.public_key.empty())
        throw std::runtime_error("This build of HoundLog has no update key, so it cannot check for updates");
    std::string file;
    if (base::base64_decode(cfg.public_key, file))
        if (auto parsed = minisign::parse_public_key(file)) return parsed.value();
    throw std::runtime_error("The configured update key is not a minisign public key");
}

// scripts/release signs with the trusted comment "version:<v> file:<name>",
// so a manifest cannot pass an old signed package off as another version.
bool comment_names_version(const std::string& comment, const std::string& version) {
    std::string want = "version:" + version;
    size_t at = 0;
    while ((at = comment.find(want, at)) != std::string::npos) {
        bool starts = at == 0 || comment[at - 1] == ' ';
        size_t end = at + want.size();
        if (starts && (end == comment.size() || comment[end] == ' ')) return true;
        at = end;
    }
    return false;
}

Outcome check(State& st, const std::string& current_version, const UpdaterConfig& cfg) {
    load_key(cfg);  // without a key nothing fetched could be trusted
    const std::string body = http_get(cfg.endpoint, kManifestLimit);
    bool system = system_install(cfg);
    auto parsed = parse_release_manifest(body, update_platform_key(system));
    if (!parsed && system) parsed = parse_release_manifest(body, update_platform_key(false));
    if (!parsed) throw std::runtime_error("Update check failed: " + parsed.reason());
    ReleaseManifest m = std::move(parsed.value());
    auto order = compare_versions(m.version, current_version);
    if (!order || *order <= 0) return Outcome::null();
    if (!valid_version_name(m.version)) throw std::runtime_error("Update check failed: bad version " + m.version);
    json out = {{"version", m.version},
                {"currentVersion", current_version},
                {"date", m.pub_date.empty() ? json(nullptr) : json(m.pub_date)},
                {"body", m.notes.empty() ? json(nullptr) : json(m.notes)}};
    std::lock_guard lock(st.mutex);
    out["rid"] = st.next_rid;
    st.pending[st.next_rid++] = Pending{std::move(m), {}};
    return Outcome::value(out);
}

// What download, install and download_and_install read; the dispatcher
// refuses a call that does not fit before a body runs.
const bridge::PluginArgs kStepArgs{{"rid", bridge::PluginArgType::Integer},
                                   {"onEvent", bridge::PluginArgType::Text, false}};

Pending pending_of(State& st, std::int64_t rid) {
    std::lock_guard lock(st.mutex);
    auto p = st.pending.find(rid);
    if (p == st.pending.end()) throw std::runtime_error("No such update; check for updates again");
    return p->second;
}

// The page's progress channel, closed when the call ends however it ends;
// none when the page named none (or a name that cannot be a channel).
class ProgressChannel {
public:
    ProgressChannel(bridge::Channels& channels, std::string id)
        : channels_(channels), id_(bridge::Channels::valid_id(id) ? std::move(id) : std::string()) {}
    ~ProgressChannel() {
        if (!id_.empty()) channels_.close(id_);
    }
    ProgressChannel(const ProgressChannel&) = delete;
    ProgressChannel& operator=(const ProgressChannel&) = delete;

    void post(json message) {
        if (!id_.empty()) channels_.post(id_, std::move(message));
    }

private:
    bridge::Channels& channels_;
    std::string id_;
};

// Downloads and verifies; on success `pending.downloaded` holds the package
// open. The folder is the owner's alone and outside the page's file scope,
// and the install reads this same descriptor, so nothing swapped in between
// the check and the install is ever unpacked.
void download(State& st, const UpdaterConfig& cfg, Pending& pending, ProgressChannel& progress) {
    const auto& m = pending.manifest;
    const minisign::PublicKey key = load_key(cfg);
    std::error_code ec;
    const fs::path& dir = st.downloads_dir;
    if (dir.empty()) throw std::runtime_error("Cannot download the update: HOME is not set");
    fs::create_directories(dir, ec);
    if (!ec) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
    bool system = system_install(cfg);
    fs::path dest = dir / ("houndlog-" + m.version + (system ? ".deb" : ".tar.gz"));

    DownloadEvents events;
    events.started = [&](std::optional<std::uint64_t> total) {
        progress.post({{"event", "Started"}, {"data", {{"contentLength", total ? json(*total) : json(nullptr)}}}});
    };
    events.chunk = [&](std::size_t n) { progress.post({{"event", "Progress"}, {"data", {{"chunkLength", n}}}}); };
    Leftover package_left(dest);  // a package that fails or is refused does not stay
    http_download(m.url, dest, kPackageLimit, events);
    auto package = std::make_shared<PackageFile>(dest);
    std::string sha256;
    try {
        minisign::verify_stream([&](char* buf, std::size_t size) { return package->read(buf, size); }, m.signature, key);
        sha256 = package->finish_pass();
        // verify_file has read this signature, so it parses.
        if (!comment_names_version(minisign::parse_signature(m.signature).value().trusted_comment, m.version))
            throw std::runtime_error("the signature is for another version than " + m.version);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Update refused: ") + e.what());
    }
    package_left.keep();
    progress.post({{"event", "Finished"}});
    pending.downloaded = std::move(package);
    pending.sha256 = std::move(sha256);
}

void install(State& st, const UpdaterConfig& cfg, const Pending& pending) {
    if (!pending.downloaded) throw std::runtime_error("The update has not been downloaded");
    const std::string path = pending.downloaded->path().string();
    if (system_install(cfg)) {
        // The package manager owns /usr; replacing files there needs root.
        // apt opens the file by its name, so the owner compares the digest.
        throw std::runtime_error(
            "HoundLog was installed with the system's package manager and cannot replace itself. The verified "
            "package is " + path + " (SHA-256 " + pending.sha256 + "); install it with: sudo apt install " + path);
    }
    const auto root = install_root(cfg);
    if (!root) throw std::runtime_error("Cannot install the update: HOME is not set");
    Leftover package(path);  // unpacked or not, the download has served
    try {
        install_archive(*root, *pending.downloaded, pending.manifest.version, pending.sha256);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Update failed: ") + e.what());
    }
    st.installed = true;
}

Outcome run_steps(State& st, const UpdaterConfig& cfg, const json& a, bool do_download, bool do_install) {
    const std::int64_t rid = a.at("rid").get<std::int64_t>();
    Pending pending = pending_of(st, rid);
    ProgressChannel progress(st.channels, bridge::optional_text_arg(a, "onEvent"));
    if (do_download) download(st, cfg, pending, progress);
    if (do_install) install(st, cfg, pending);
    std::lock_guard lock(st.mutex);
    if (do_install) st.pending.erase(rid);
    else if (auto p = st.pending.find(rid); p != st.pending.end()) p->second = pending;
    return Outcome::null();
}

}  // namespace

UpdaterConfig updater_config(const std::string& serve_endpoint, const std::string& serve_key) {
    UpdaterConfig cfg{HOUNDLOG_UPDATE_ENDPOINT, HOUNDLOG_UPDATE_PUBKEY, {}};
    if (!serve_endpoint.empty() && is_loopback_url(serve_endpoint)) cfg.endpoint = serve_endpoint;
    if (!serve_key.empty()) cfg.public_key = serve_key;
    return cfg;
}

std::string update_platform_key(bool system) {
    return system ? "linux-x86_64-deb" : "linux-x86_64";
}

Updater::Updater(fs::path downloads_dir, std::string current_version, UpdaterConfigSource config, bridge::Channels& channels)
    : state_(new State{std::move(downloads_dir), std::move(current_version), std::move(config), channels, {}, {}, 1, {}}) {}

Updater::~Updater() = default;

void Updater::register_commands(bridge::PluginRegistry& r) {
    State* st = state_.get();
    r.add("updater", "check", Kind::Async, [st](const json&) { return check(*st, st->current_version, st->config()); });
    r.add("updater", "download", Kind::Async, kStepArgs,
          [st](const json& a) { return run_steps(*st, st->config(), a, true, false); });
    r.add("updater", "install", Kind::Async, kStepArgs,
          [st](const json& a) { return run_steps(*st, st->config(), a, false, true); });
    r.add("updater", "download_and_install", Kind::Async, kStepArgs,
          [st](const json& a) { return run_steps(*st, st->config(), a, true, true); });
}

fs::path Updater::restart_executable() const {
    fs::path self = self_exe();
    if (const auto root = per_user_install_root();
        root && (state_->installed || install_kind(self, *root) == InstallKind::PerUser)) {
        fs::path current = *root / "current" / "bin" / "houndlog";
        if (::access(current.c_str(), X_OK) == 0) return current;
    }
    return ::access(self.c_str(), X_OK) == 0 ? self : fs::path();
}

void close_descriptors_on_exec() {
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11: walk the open descriptors instead.
    std::error_code ec;
    std::vector<int> fds;
    for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
        int fd = std::atoi(e.path().filename().c_str());
        if (fd > 2) fds.push_back(fd);
    }
    for (int fd : fds) {
        int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

}  // namespace hl::updater

namespace hl::updater {

namespace {

std::vector<std::string> own_arguments() {
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
}

}  // namespace

void register_restart(bridge::PluginRegistry& r, const Updater& updater) {
    r.add("process", "restart", Kind::Sync, [&updater](const json&) -> Outcome {
        fs::path exe = updater.restart_executable();
        if (exe.empty()) throw std::runtime_error("Cannot restart: the installed HoundLog program is missing");
        // Answer first (serve mode replies over HTTP), then replace the
        // process on the next turn of the main loop.
        auto* target = new std::string(exe.string());
        g_timeout_add(
            100,
            [](gpointer data) -> gboolean {
                std::unique_ptr<std::string> path(static_cast<std::string*>(data));
                auto args = own_arguments();
                if (args.empty()) args.push_back(*path);
                std::vector<char*> argv;
                for (auto& a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                close_descriptors_on_exec();
                ::execv(path->c_str(), argv.data());
                std::fprintf(stderr, "restart failed: %s: %s\n", path->c_str(), std::strerror(errno));
                return G_SOURCE_REMOVE;
            },
            target);
        return Outcome::null();
    });
}

}  // namespace hl::updater
