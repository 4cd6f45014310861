// The updater: version order and manifest parsing, minisign checks against
// signatures made by the real minisign, and whole updates against a loopback
// stand-in for the vendor's release files with a throw-away key: refusals
// leave the installed version alone, a killed install leaves a whole version
// current, and a restart after an install runs the installed program.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "app/host.h"
#include "base/base64.h"
#include "bridge/channels.h"
#include "bridge/plugin_args.h"
#include "updater/http_fetch.h"
#include "net/http_server.h"
#include "updater/minisign.h"
#include "updater/release_manifest.h"
#include "platform/runtime.h"
#include "updater/update_install.h"
#include "updater/updater.h"
#include "test_support.h"

// Declared outside the namespaces so that it names the C library's own variable. posix_spawn takes
// the environment as an argument: Child passes a copy with additions, the killed-install test
// passes this one as it is.
extern char** environ;

namespace hl {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using updater::compare_versions;

// A file that cannot be opened reads as "", so a missing file appears as a failed comparison in
// the test and not as an exception. Binary mode keeps packages and signatures byte for byte.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The stream is a temporary that is flushed and closed at the end of
// the statement, so a command started next reads the complete content.
void write_all(const fs::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary) << s;
}

// Quotes a path for the shell commands given to run(). A path that itself holds a single quote
// would end the quoting early, so the names used here must not contain one.
std::string quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

// What `step` threw, "" when it returned.
std::string failure_of(const std::function<void()>& step) {
    try {
        // Exceptions that do not derive from std::exception pass through and fail the test by
        // themselves.
        step();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Runs a shell command and returns its output with standard error mixed in. A non-zero exit throws
// with that output in the message, so a failed preparation step (minisign, python3, the release
// script) ends the test with the tool's own words.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    if (::pclose(p) != 0) throw std::runtime_error("failed: " + command + "\n" + out);
    return out;
}

// ---- pure parts ---------------------------------------------------------------

TEST(UpdaterVersions, OrderFollowsSemanticVersioning) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Numbers compare as numbers: 1.10.0 is above 1.9.9 because 10 > 9, and beta.2 is below
    // beta.10, though text order says the opposite both times. A pre-release is below its release,
    // a numeric identifier is below a word, and what follows `+` does not count.
    for (auto c : {Case{"1.0.0", "1.0.0", 0}, Case{"1.0.1", "1.0.0", 1}, Case{"1.10.0", "1.9.9", 1},
                   Case{"2.0.0", "10.0.0", -1}, Case{"v1.2.0", "1.2.0", 0}, Case{"1.2.0-beta.1", "1.2.0", -1},
                   Case{"1.2.0-beta.2", "1.2.0-beta.10", -1}, Case{"1.2.0-beta", "1.2.0-alpha", 1},
                   Case{"1.2.0-1", "1.2.0-alpha", -1}, Case{"1.2.0+build.5", "1.2.0", 0}}) {
        auto order = compare_versions(c.a, c.b);
        ASSERT_TRUE(order) << c.a << " vs " << c.b;
        // Reduces the result to its sign, since a comparison may return any positive or negative
        // number: 5 gives 1 - 0 = 1, and -5 gives 0 - 1 = -1.
        EXPECT_EQ((*order > 0) - (*order < 0), c.order) << c.a << " vs " << c.b;
    }
    // A malformed version yields no order at all, which is different from 0, the answer for equal
    // versions.
    for (auto bad : {"", "1.0", "1.0.0.0", "1..0", "a.b.c", "1.0.0-", "1.0.x"})
        EXPECT_FALSE(compare_versions(bad, "1.0.0")) << bad;
}

TEST(UpdaterVersions, FolderNamesRefusePathTricks) {
    for (auto ok : {"1.1.0", "2.0.0-rc.1", "1.1.0+b7"}) EXPECT_TRUE(updater::valid_version_name(ok)) << ok;
    // The version becomes the name of a folder in the installation root. That rules out separators
    // and `..`, and also `current`, which is the name of the link beside those folders.
    for (auto bad : {"", "..", "1.1.0/../../x", "1.1.0-a/b", "1.1.0-a b", "current"})
        EXPECT_FALSE(updater::valid_version_name(bad)) << bad;
}

TEST(UpdaterManifest, RefusesWhatItCannotUse) {
    const std::string sig_b64 = base::base64_encode("untrusted comment: x\n");
    struct Case {
        std::string json;
        std::string error;
    };
    // Some rows lack more than one thing, which also pins the order of the checks: `1.1` is
    // refused for its version before the missing platforms are noticed, and the numeric version is
    // refused before the empty platform list.
    for (const auto& c : std::vector<Case>{
             {"not json", "the release manifest is not valid JSON"},
             {R"({"version":"1.1"})", "the release manifest's version `1.1` is not a version"},
             {R"({"version":"1.1.0"})", "the release manifest lists no platforms"},
             {R"({"version":"1.1.0","platforms":{"darwin-aarch64":{}}})",
              "the release manifest has no package for linux-x86_64"},
             {R"({"version":"1.1.0","platforms":{"linux-x86_64":{"url":"https://x/p","signature":"@@@@"}}})",
              "the release manifest's signature is not Base64"},
             {R"({"version":"1.1.0","platforms":{"linux-x86_64":{"url":"https://x/p"}}})",
              "the release manifest has no signature for linux-x86_64"},
             {R"({"version":1,"platforms":{}})", "the release manifest is malformed: `version` is not a text"},
         }) {
        auto parsed = updater::parse_release_manifest(c.json, "linux-x86_64");
        EXPECT_FALSE(parsed) << c.json;
        EXPECT_EQ(parsed.reason(), c.error) << c.json;
    }
    // The raw string is cut in two so that the Base64 text can be spliced in as the signature's
    // value. A null `notes` must be accepted and read as an empty text.
    auto parsed = updater::parse_release_manifest(
        R"({"version":"1.1.0","notes":null,"platforms":{"linux-x86_64":{"url":"https://x/p","signature":")" + sig_b64 +
            R"("}}})",
        "linux-x86_64");
    // Comparing the reason first prints it when parsing fails; a bare truth check would only say
    // false.
    ASSERT_EQ(parsed.reason(), "");
    ASSERT_TRUE(parsed);
    const updater::ReleaseManifest& m = parsed.value();
    EXPECT_EQ(m.notes, "");
    // The parser hands the signature on already decoded from Base64, in the form that verify_file
    // takes.
    EXPECT_EQ(m.signature, "untrusted comment: x\n");
}

TEST(UpdaterFetch, PlainHttpOnlyOnLoopback) {
    for (auto ok : {"https://releases.example/latest.json", "http://127.0.0.1:8080/x", "http://localhost:1/x",
                    "http://[::1]:9/x"})
        EXPECT_EQ(failure_of([&] { updater::check_fetch_url(ok); }), "") << ok;
    // In the second row the text before `@` is user information, so the host is evil.example
    // although the address seems to begin with loopback. The last row has no scheme and is refused
    // as well.
    const std::pair<const char*, const char*> refused[] = {
        {"http://releases.example/x", "refusing plain http to releases.example: updates travel over https"},
        {"http://127.0.0.1:80@evil.example/x", "refusing plain http to evil.example: updates travel over https"},
        {"file:///etc/passwd", "refusing to download file:///etc/passwd: not an https address"},
        {"ftp://127.0.0.1/x", "refusing to download ftp://127.0.0.1/x: not an https address"},
        {"releases.example/x", "refusing to download releases.example/x: not an https address"},
    };
    // Not a structured binding: clang before 16 cannot capture one in a lambda.
    for (const auto& row : refused) {
        const char* bad = row.first;
        EXPECT_EQ(failure_of([&] { updater::check_fetch_url(bad); }), row.second) << bad;
    }
    EXPECT_TRUE(updater::is_loopback_url("http://127.0.0.1:9/releases/latest.json"));
    // This address and the next one begin like loopback addresses but lead elsewhere, so the
    // answer has to come from the parsed host and not from how the text starts.
    EXPECT_FALSE(updater::is_loopback_url("http://127.0.0.1:80@evil.example/releases/latest.json"));
    EXPECT_FALSE(updater::is_loopback_url("https://127.0.0.1.evil.example/x"));
}

// ---- release material -----------------------------------------------------------

struct KeyPair {
    fs::path secret, pub;
    std::string config_value;  // Base64 of the public-key file, as builds are configured
};

// Makes a key pair with the real minisign. -W leaves out the password, without which signing would
// stop to ask for one, and -f overwrites files of the same name. The configured value encodes the
// whole public-key file, comment line included, and -w0 keeps it on one line with no line break at
// the end.
KeyPair make_key(const fs::path& dir, const std::string& name) {
    KeyPair k{dir / (name + ".key"), dir / (name + ".pub"), {}};
    run("minisign -G -W -f -p " + quote(k.pub) + " -s " + quote(k.secret));
    k.config_value = run("base64 -w0 " + quote(k.pub));
    return k;
}

TEST(UpdaterMinisign, KeyIdsPrintAsMinisignPrintsThem) {
    // Stored little-endian; minisign prints the number unpadded, so one id in
    // sixteen made by minisign -G has fewer than 16 digits.
    const std::pair<std::array<unsigned char, 8>, const char*> cases[] = {
        {{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}, "FEDCBA9876543210"},
        {{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}, "123456789ABCDEF"},
        {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00}, "30000000000001"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
    };
    // Read from the last byte to the first, the second id is 0123456789ABCDEF; dropping the
    // leading zero leaves 15 digits. Zeros inside the number stay, as the third id shows.
    for (const auto& [id, hex] : cases) EXPECT_EQ(updater::minisign::key_id_hex(id), hex);
}

TEST(UpdaterMinisign, ReadsKeysAndSignaturesMadeByMinisign) {
    test::TempDir dir;
    KeyPair k = make_key(dir.path(), "k");
    // With a 16-digit key id the file has a comment line of 56 bytes and a key line of 57, line
    // breaks included. Those 113 bytes make 38 groups of three, the last one padded, and 38 * 4 =
    // 152 characters.
    EXPECT_EQ(k.config_value.size(), 152u);
    auto parsed = updater::minisign::parse_public_key(read_all(k.pub));
    ASSERT_EQ(parsed.reason(), "");
    ASSERT_TRUE(parsed);
    const updater::minisign::PublicKey& key = parsed.value();
    // minisign names the key id at the end of the comment line; ours must agree.
    const std::string pub = read_all(k.pub);
    const std::string comment = pub.substr(0, pub.find('\n'));
    EXPECT_EQ(comment.substr(comment.rfind(' ') + 1), updater::minisign::key_id_hex(key.key_id)) << comment;

    fs::path file = dir.path() / "payload.bin";
    write_all(file, std::string(100000, 'x'));
    // minisign signs a hash of the file by default and the file's own bytes with -l. Both kinds
    // must verify, so the round is run once for each.
    for (std::string legacy : {"", "-l "}) {
        run("minisign -S " + legacy + "-s " + quote(k.secret) + " -m " + quote(file) + " -t 'version:1.1.0'");
        std::string sig = read_all(file.string() + ".minisig");
        EXPECT_EQ(failure_of([&] { updater::minisign::verify_file(file, sig, key); }), "") << legacy;
        // The trusted comment is covered by the global signature.
        std::string forged = sig;
        // The replacement has the same 13 characters' length and leaves the signature over the
        // file intact, so the check of the trusted comment is the one that must refuse it.
        forged.replace(forged.find("version:1.1.0"), 13, "version:9.9.9");
        EXPECT_EQ(failure_of([&] { updater::minisign::verify_file(file, forged, key); }),
                  "the signature's trusted comment has been altered");
    }
    // Same length, other content, checked against the signature left by the last round of the
    // loop: the size alone cannot give the change away.
    write_all(file, std::string(100000, 'y'));
    EXPECT_EQ(failure_of([&] { updater::minisign::verify_file(file, read_all(file.string() + ".minisig"), key); }),
              "the package's signature does not match it");
    // A package that cannot be read gets a message of its own, so a missing file is not reported
    // as a bad signature.
    EXPECT_EQ(failure_of([&] { updater::minisign::verify_file(dir.path() / "gone.bin", read_all(file.string() + ".minisig"), key); }),
              "cannot read the downloaded package");
}

// A process started with posix_spawn, its standard output on a pipe; killed
// (SIGKILL) and reaped when it goes.
class Child {
public:
    // args[0] must be a path, because posix_spawn does not search PATH. The constructor returns
    // once the process has been started, not once it is ready; callers wait for a line of output
    // or poll its port.
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        int fds[2];
        // Close-on-exec keeps both pipe ends out of the started program. The copy that dup2 makes
        // as descriptor 1 does not inherit the flag, so the program holds the pipe as its standard
        // output and nowhere else.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<char*> argv, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The caller's entries come before the inherited ones. A getenv that returns the first
        // match then finds the test's HOME even though the inherited HOME is also in the list.
        std::vector<std::string> environment(env);
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        // Pointers are taken after the vector has its final size. Adding another string later
        // could move the strings and leave these pointers dangling.
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        // posix_spawn returns the error number itself; it does not report through -1 and errno.
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent has given up its write end by now. If it kept it, reading would not reach the
        // end of the output after the process exits, and line() would block.
        out_ = ::fdopen(fds[0], "r");
        if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    }
    // The signal goes first, so waitpid does not wait for a program that would run on; SIGKILL
    // cannot be caught or ignored. Reaping also matters to what follows: once a Child is gone, its
    // process no longer uses the test's directory or ports.
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_) std::fclose(out_);
    }
    // The next line of its output ("" at the end).
    std::string line() {
        // Blocks until a line or the end of the output arrives. The line break is kept, and a line
        // of more than 1023 characters comes back in pieces over several calls.
        char buf[1024];
        return std::fgets(buf, sizeof buf, out_) ? std::string(buf) : std::string();
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = 0;
    FILE* out_ = nullptr;
};

// The vendor's web service on loopback, serving the release files of `dir`.
class ReleaseSite {
public:
    // Port 0 lets the system pick a free port, so tests do not collide. The vendor's database goes
    // beside the release folder, not into the folder that is served.
    explicit ReleaseSite(const fs::path& dir)
        : vendor_({HOUNDLOG_VENDOR_EXE, "--listen", "127.0.0.1:0", "--db", (dir / ".." / "vendor.db").string(),
                   "--releases", dir.string()}) {
        // Waiting for this line is also what tells the test which port was chosen.
        std::string first = vendor_.line();  // "listening http://127.0.0.1:PORT"
        auto at = first.find("http://");
        if (at == std::string::npos) throw std::runtime_error("the vendor service did not start: " + first);
        origin_ = first.substr(at, first.find_last_not_of("\r\n") + 1 - at);
    }
    std::string url(const std::string& name) const { return origin_ + "/releases/" + name; }

private:
    Child vendor_;
    std::string origin_;
};

// One file of a test package. `source` wins when it is set, and `content` is then ignored.
struct PackageEntry {
    std::string name;     // inside the package's top folder, unless it starts with "../" or "/"
    std::string content;  // literal bytes, or
    fs::path source;      // a file to copy
    int mode = 0644;
};

// A .tar.gz built with python's tarfile, which also writes the unsafe names
// the refusal tests need.
void make_package(const fs::path& out, const std::string& top, const std::vector<PackageEntry>& entries) {
    // The parts and the script are kept in a folder beside the archive, which is removed again
    // after the archive has been written.
    fs::path scratch = out.string() + ".parts";
    fs::create_directories(scratch);
    std::string script =
        "import io, sys, tarfile\n"
        "t = tarfile.open(sys.argv[1], 'w:gz', compresslevel=1)\n"
        "def add(name, path, mode):\n"
        "    data = open(path, 'rb').read()\n"
        "    i = tarfile.TarInfo(name); i.size = len(data); i.mode = mode\n"
        "    t.addfile(i, io.BytesIO(data))\n";
    int n = 0;
    for (const auto& e : entries) {
        // An ordinary name goes below the top folder: bin/houndlog becomes
        // houndlog-1.1.0/bin/houndlog. Names that start with ../ or / are passed on as they stand,
        // since they are the point of a refusal test. A name must not be empty, because front()
        // needs a first character.
        std::string name = e.name.rfind("../", 0) == 0 || e.name.front() == '/' ? e.name : top + "/" + e.name;
        // The parts are named by number, so an unsafe entry name reaches the archive but is not
        // used as a path while the package is being built.
        fs::path part = scratch / std::to_string(n++);
        if (!e.source.empty()) fs::copy_file(e.source, part, fs::copy_options::overwrite_existing);
        else write_all(part, e.content);
        // A JSON string with its quotes and escapes also serves as a Python string literal here.
        // The mode is written in decimal, so 0755 appears in the script as 493 and 0644 as 420.
        script += "add(" + json(name).dump() + ", " + json(part.string()).dump() + ", " + std::to_string(e.mode) + ")\n";
    }
    script += "t.close()\n";
    write_all(scratch / "make.py", script);
    run("python3 " + quote(scratch / "make.py") + " " + quote(out));
    fs::remove_all(scratch);
}

// The files of a small release. The program is a shell script that prints `version`, so running
// the installed copy tells which package was unpacked; tests pass 6.6.6 under a 1.1.0 folder name
// to mark a package that must not get in. Each payload file has 4096 bytes, so 300 of them unpack
// to about 1.2 MB.
std::vector<PackageEntry> app_files(const std::string& version, int payload_files = 3) {
    std::vector<PackageEntry> e{{"bin/houndlog", "#!/bin/sh\necho HoundLog " + version + "\n", {}, 0755}};
    for (int i = 0; i < payload_files; ++i)
        e.push_back({"share/houndlog/part" + std::to_string(i), std::string(4096, char('a' + i % 26)), {}, 0644});
    return e;
}

// scripts/release signs `package` and writes latest.json beside it.
void release(const KeyPair& key, const fs::path& package, const std::string& version, const std::string& url,
             const std::string& notes) {
    // The notes travel in a file, which spares their line breaks the shell's quoting. The date
    // given below is fixed because the check test compares it literally.
    fs::path notes_file = package.parent_path() / "notes.md";
    write_all(notes_file, notes);
    run(std::string(HOUNDLOG_SOURCE_DIR) + "/scripts/release --key " + quote(key.secret) + " --version " + version +
        " --package " + quote(package) + " --url '" + url + "' --notes-file " + quote(notes_file) +
        " --date 2026-12-01T10:00:00Z");
}

// The per-user installation with version 1.0.0 current.
void install_base(const fs::path& root) {
    // One folder per version and a link `current` that names the active one. The link's target is
    // relative, so it is resolved inside `root` wherever that lies.
    fs::create_directories(root / "1.0.0" / "bin");
    write_all(root / "1.0.0" / "bin" / "houndlog", "#!/bin/sh\necho HoundLog 1.0.0\n");
    // write_all creates a file without execute permission, and the program must be runnable.
    fs::permissions(root / "1.0.0" / "bin" / "houndlog", fs::perms::owner_all);
    fs::create_directory_symlink("1.0.0", root / "current");
}

class UpdaterService : public ::testing::Test {
public:
    void SetUp() override {
        site_dir = dir.path() / "site";
        root = dir.path() / "home" / ".local" / "lib" / "houndlog";
        fs::create_directories(site_dir);
        key = make_key(dir.path(), "release");
        // The site has to run before the endpoint is set, because its port is known only once it
        // has started.
        site = std::make_unique<ReleaseSite>(site_dir);
        downloads = dir.path() / "cache" / "updates";
        endpoint = site->url("latest.json");
        // The configuration is a function that reads the fixture's members when it is called, so
        // it holds `this` and must not be called after the fixture is gone. The download folder is
        // not created here; that is left to the updater.
        service = std::make_unique<updater::Updater>(downloads, "1.0.0", [this] {
            return updater::UpdaterConfig{endpoint, key.config_value, root};
        }, channels);
        service->register_commands(plugins);
        install_base(root);
    }

    // As the dispatcher runs it: the command's argument table first, then its body.
    bridge::Outcome call(const std::string& command, const json& args = json::object()) {
        // The command must be registered, since the entry is used without a check. Arguments that
        // the table refuses end the call here and the body does not run.
        const auto* entry = plugins.find("updater", command);
        if (auto refusal = bridge::refuse_plugin_args(args, entry->args)) return bridge::Outcome::failure(*refusal);
        return bridge::guarded([&] { return entry->body(args); });
    }

    // Publishes `version` as the newest release and answers the check.
    json publish_and_check(const std::string& version, const std::string& notes = "Calmer charts.\nFaster clips.") {
        // The version goes into the file name, the top folder, the program and the signed release
        // alike, so a package made here is consistent until a test spoils it. The result is JSON
        // null when the updater finds nothing newer.
        fs::path package = site_dir / ("houndlog-" + version + "-linux-x86_64.tar.gz");
        make_package(package, "houndlog-" + version, app_files(version));
        release(key, package, version, site->url(package.filename().string()), notes);
        auto found = call("check");
        EXPECT_TRUE(found.ok) << found.body;
        return json::parse(found.body);
    }

    // Reads the published manifest so that a test can change one member and write it back with
    // set_manifest, while the package and its signature stay as they were.
    json manifest() { return json::parse(read_all(site_dir / "latest.json")); }
    void set_manifest(const json& m) { write_all(site_dir / "latest.json", m.dump()); }

    // The installation is exactly as it was: 1.0.0 current, nothing else left.
    void expect_untouched() {
        EXPECT_EQ(updater::current_version(root), "1.0.0");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before the
        // comparison. Comparing the full list also catches a half-unpacked folder left behind.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"1.0.0", "current"}));
        EXPECT_TRUE(fs::is_empty(downloads)) << "a refused package stays on disk";
    }

    // Members are destroyed from last to first: the commands, the updater and the channels go
    // before the vendor process is killed, and `dir` goes last. The folder is thus removed when
    // nothing here uses it any more; keep it first.
    test::TempDir dir;
    fs::path site_dir, root, downloads;
    std::string endpoint;
    KeyPair key;
    std::unique_ptr<ReleaseSite> site;
    bridge::Channels channels;
    std::unique_ptr<updater::Updater> service;
    bridge::PluginRegistry plugins;
};

TEST_F(UpdaterService, CheckAnswersNothingUnlessTheReleaseIsNewer) {
    // 1.0.0-rc.1 belongs here because a pre-release ranks below the installed 1.0.0.
    for (std::string version : {"1.0.0", "0.9.9", "1.0.0-rc.1"}) EXPECT_TRUE(publish_and_check(version).is_null()) << version;
    json found = publish_and_check("1.1.0");
    EXPECT_EQ(found["version"], "1.1.0");
    EXPECT_EQ(found["currentVersion"], "1.0.0");
    EXPECT_EQ(found["body"], "Calmer charts.\nFaster clips.");
    EXPECT_EQ(found["date"], "2026-12-01T10:00:00Z");
    // Empty notes are answered as null, not as an empty text.
    EXPECT_TRUE(publish_and_check("1.2.0", "")["body"].is_null());
}

// Three stages of failure in turn: no manifest has been published, then a manifest that breaks
// off, then no server at all.
TEST_F(UpdaterService, CheckFailuresSayWhy) {
    EXPECT_EQ(call("check").body, "The update server answered HTTP 404");
    write_all(site_dir / "latest.json", "{\"version\":");
    EXPECT_EQ(call("check").body, "Update check failed: the release manifest is not valid JSON");
    site.reset();  // nobody listens any more
    // Just the beginning is compared, as the rest comes from the network layer and depends on the
    // system.
    EXPECT_EQ(call("check").body.rfind("Could not reach the update server: ", 0), 0u);
}

TEST_F(UpdaterService, InstallsIntoANewFolderAndKeepsThePreviousVersion) {
    json found = publish_and_check("1.1.0");
    std::string channel = "test-events";
    auto done = call("download_and_install", {{"rid", found["rid"]}, {"onEvent", channel}});
    ASSERT_TRUE(done.ok) << done.body;

    EXPECT_EQ(updater::current_version(root), "1.1.0");
    EXPECT_EQ(run(quote(root / "current" / "bin" / "houndlog")), "HoundLog 1.1.0\n");
    // The previous version must keep its exact bytes, since it stays installed beside the new one.
    EXPECT_EQ(read_all(root / "1.0.0" / "bin" / "houndlog"), "#!/bin/sh\necho HoundLog 1.0.0\n");
    EXPECT_TRUE(fs::is_empty(downloads));

    json events = channels.fetch(channel);
    // Three is the least a download can give: Started, one Progress and Finished.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["event"], "Started");
    EXPECT_EQ(events.back()["event"], "Finished");
    // How many chunks arrive depends on the transfer, so the test adds up their lengths. The sum
    // must equal the file's size, which is also what Started announced.
    std::uint64_t received = 0;
    for (const auto& e : events)
        if (e["event"] == "Progress") received += e["data"]["chunkLength"].get<std::uint64_t>();
    auto size = fs::file_size(site_dir / "houndlog-1.1.0-linux-x86_64.tar.gz");
    EXPECT_EQ(received, size);
    EXPECT_EQ(events.front()["data"]["contentLength"], size);

    // The next release replaces the oldest folder, never the previous one.
    found = publish_and_check("1.2.0");
    // This call leaves out onEvent, which shows that progress reports are optional.
    ASSERT_TRUE(call("download_and_install", {{"rid", found["rid"]}}).ok);
    EXPECT_EQ(updater::current_version(root), "1.2.0");
    EXPECT_TRUE(fs::exists(root / "1.1.0" / "bin" / "houndlog"));
    // With 1.2.0 current, 1.1.0 is the previous version and stays; 1.0.0 is two steps back and is
    // removed.
    EXPECT_FALSE(fs::exists(root / "1.0.0"));
}

// Each case starts from a correctly published 1.1.0 and spoils one thing. The beginning of the
// message tells where it was stopped: "Update refused" comes from the signature checks, "Update
// failed" from unpacking a package whose signature was in order.
TEST_F(UpdaterService, RefusedPackagesLeaveTheInstalledVersionAlone) {
    struct Case {
        std::string name;
        std::function<void(UpdaterService&)> spoil;
        std::string error;
    };
    const std::string package = "houndlog-1.1.0-linux-x86_64.tar.gz";
    std::vector<Case> cases{
        {"signed with another key",
         [&](UpdaterService& t) {
             // The package and manifest are consistent with each other; what differs is that the
             // updater is still configured with the fixture's key.
             KeyPair other = make_key(t.dir.path(), "other");
             release(other, t.site_dir / package, "1.1.0", t.site->url(package), "notes");
         },
         "Update refused: the package was signed with another key"},
        {"truncated package",
         [&](UpdaterService& t) {
             fs::resize_file(t.site_dir / package, fs::file_size(t.site_dir / package) / 2);
         },
         "Update refused: the package's signature does not match it"},
        {"manifest names a version the signature does not",
         [&](UpdaterService& t) {
             // The check still offers this as 1.5.0. The refusal comes from the signature, which
             // was made for 1.1.0.
             json m = t.manifest();
             m["version"] = "1.5.0";
             t.set_manifest(m);
         },
         "Update refused: the signature is for another version than 1.5.0"},
        {"manifest points at another package",
         [&](UpdaterService& t) {
             // The manifest keeps the signature of the original package while its address leads to
             // another one.
             make_package(t.site_dir / "evil.tar.gz", "houndlog-1.1.0", app_files("6.6.6"));
             json m = t.manifest();
             m["platforms"]["linux-x86_64"]["url"] = t.site->url("evil.tar.gz");
             t.set_manifest(m);
         },
         "Update refused: the package's signature does not match it"},
        {"signature file that is not minisign",
         [&](UpdaterService& t) {
             json m = t.manifest();
             // Valid Base64, so the manifest itself is accepted and the refusal has to come from
             // reading the signature.
             m["platforms"]["linux-x86_64"]["signature"] =
                 base::base64_encode("-----BEGIN PGP SIGNATURE-----\nabc\n-----END PGP SIGNATURE-----\n");
             t.set_manifest(m);
         },
         "Update refused: the signature is not a minisign signature"},
        {"package with a name outside its folder",
         [&](UpdaterService& t) {
             auto files = app_files("1.1.0");
             // The altered package is signed again with the right key below. The signature
             // therefore passes, and the name check during unpacking is what has to stop it.
             files.push_back({"../../../escaped", "gotcha", {}, 0644});
             make_package(t.site_dir / package, "houndlog-1.1.0", files);
             release(t.key, t.site_dir / package, "1.1.0", t.site->url(package), "notes");
         },
         "Update failed: the update package holds an unsafe name: ../../../escaped"},
        {"package without the program",
         [&](UpdaterService& t) {
             make_package(t.site_dir / package, "houndlog-1.1.0", {{"README", "hi", {}, 0644}});
             release(t.key, t.site_dir / package, "1.1.0", t.site->url(package), "notes");
         },
         "Update failed: the update package has no bin/houndlog program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Publishing again undoes the previous case: the package, its signature and the manifest
        // are all rewritten.
        publish_and_check("1.1.0");
        c.spoil(*this);
        // The check must still find an update after the spoiling, because the refusal is expected
        // from the download or the install. The handle passed on is the one from the latest check.
        json found = call("check").body == "null" ? json() : json::parse(call("check").body);
        ASSERT_TRUE(found.is_object());
        auto done = call("download_and_install", {{"rid", found["rid"]}});
        EXPECT_FALSE(done.ok);
        EXPECT_EQ(done.body.rfind(c.error, 0), 0u) << done.body;
        expect_untouched();
        EXPECT_FALSE(fs::exists(dir.path() / "escaped"));
    }
}

// No check has run in this test, so no handle exists. The last call also shows the order: rid 1 is
// unknown too, yet the complaint is about onEvent, because arguments are checked before the
// command's body runs.
TEST_F(UpdaterService, UnknownUpdateHandlesAreRefused) {
    EXPECT_EQ(call("download_and_install", {{"rid", 999}}).body, "No such update; check for updates again");
    EXPECT_EQ(call("install", {{"rid", "1"}}).body, "missing or invalid `rid`");
    EXPECT_EQ(call("download", json::object()).body, "missing or invalid `rid`");
    EXPECT_EQ(call("download", {{"rid", 1}, {"onEvent", 7}}).body, "missing or invalid `onEvent`");
}

TEST_F(UpdaterService, DownloadThenInstallInTwoSteps) {
    json found = publish_and_check("1.1.0");
    // The check alone makes the handle known, but there is no verified package behind it yet.
    EXPECT_EQ(call("install", {{"rid", found["rid"]}}).body, "The update has not been downloaded");
    ASSERT_TRUE(call("download", {{"rid", found["rid"]}}).ok);
    // Downloading must not switch versions; that happens in the install step.
    EXPECT_EQ(updater::current_version(root), "1.0.0");
    ASSERT_TRUE(call("install", {{"rid", found["rid"]}}).ok);
    EXPECT_EQ(updater::current_version(root), "1.1.0");
}

// The package is checked, then installed by a later call: whatever lies at
// its name in between is not what gets unpacked. Only what was verified is
// installed, from the descriptor the check read; a package rewritten in
// place is refused. The folder is the owner's alone.
TEST_F(UpdaterService, APackageSwappedBetweenCheckAndInstallIsNeverInstalled) {
    // A way to exchange the file, with the message expected afterwards. A plain function pointer
    // is enough because the lambdas below capture nothing.
    struct Case {
        const char* name;
        void (*swap)(const fs::path& verified, const fs::path& evil);
        const char* error;  // nullptr: the verified version is installed
    } cases[] = {
        {"renamed over", [](const fs::path& verified, const fs::path& evil) { fs::rename(evil, verified); }, nullptr},
        {"rewritten in place",
         [](const fs::path& verified, const fs::path& evil) {
             // Opening the existing file for writing empties and refills the same file, so a
             // descriptor opened earlier sees the new bytes. The rename above instead puts a
             // different file under the name, and an open descriptor still leads to the verified
             // one.
             std::ofstream(verified, std::ios::binary) << read_all(evil);  // truncated, the same file
         },
         "Update failed: the update package changed after it was verified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves 1.1.0 installed, so the installation is rebuilt for each round;
        // otherwise expect_untouched() would find that folder.
        fs::remove_all(root);
        install_base(root);
        json found = publish_and_check("1.1.0");
        ASSERT_TRUE(call("download", {{"rid", found["rid"]}}).ok);
        // Owner-only means mode 0700: other accounts can neither list the folder nor put a file
        // into it.
        EXPECT_EQ(fs::status(downloads).permissions() & fs::perms::all, fs::perms::owner_all);
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(downloads)) files.push_back(e.path());
        // Exactly one file gives the test the package's path without knowing how the updater names
        // it.
        ASSERT_EQ(files.size(), 1u);
        // Another package of the same version that was never signed.
        const fs::path evil = dir.path() / "evil.tar.gz";
        make_package(evil, "houndlog-1.1.0", app_files("6.6.6"));
        c.swap(files[0], evil);

        auto done = call("install", {{"rid", found["rid"]}});
        if (c.error) {
            EXPECT_FALSE(done.ok);
            EXPECT_EQ(done.body.rfind(c.error, 0), 0u) << done.body;
            expect_untouched();
        } else {
            ASSERT_TRUE(done.ok) << done.body;
            // The unsigned package would print 6.6.6, so this output proves which bytes were
            // unpacked.
            EXPECT_EQ(run(quote(root / "current" / "bin" / "houndlog")), "HoundLog 1.1.0\n");
        }
    }
}

// The check has to stop at the missing key. The message would speak of the unreachable server if
// the endpoint were tried first.
TEST(UpdaterConfiguration, WithoutAKeyNothingIsTrusted) {
    test::TempDir dir;
    bridge::Channels channels;
    updater::Updater service(dir.path(), "1.0.0", [] { return updater::UpdaterConfig{"http://127.0.0.1:9/x", "", {}}; },
                             channels);
    bridge::PluginRegistry plugins;
    service.register_commands(plugins);
    EXPECT_EQ(bridge::guarded([&] { return plugins.find("updater", "check")->body(json::object()); }).body,
              "This build of HoundLog has no update key, so it cannot check for updates");
    // The app's own configuration ignores the environment outside serve mode.
    ::setenv("HOUNDLOG_UPDATE_ENDPOINT", "http://127.0.0.1:9/releases/latest.json", 1);
    // The expected value is the macro set when the test is built, which shares its name with the
    // environment variable set above. Both sides agree only if the variable was ignored.
    EXPECT_EQ(app::updater_config(app::read_run_context()).endpoint, HOUNDLOG_UPDATE_ENDPOINT);
    ::unsetenv("HOUNDLOG_UPDATE_ENDPOINT");
}

// ---- killed installs --------------------------------------------------------------

TEST(UpdaterInstall, AKilledInstallLeavesAWholeVersionCurrent) {
    test::TempDir dir;
    fs::path root = dir.path() / "lib";
    install_base(root);
    // Large enough that unpacking and flushing take a while.
    auto files = app_files("1.1.0", 300);
    fs::path archive = dir.path() / "update.tar.gz";
    make_package(archive, "houndlog-1.1.0", files);

    // Version 1.0.0 consists of its program alone. For 1.1.0 every file of the package must be
    // there at its full length, so a file that was cut off while being written counts as missing.
    auto whole = [&](const std::string& version) {
        fs::path v = root / version;
        if (version == "1.0.0") return fs::exists(v / "bin" / "houndlog");
        for (const auto& f : files)
            if (!fs::exists(v / f.name) || fs::file_size(v / f.name) != f.content.size()) return false;
        return true;
    };

    int killed_midway = 0;
    // The delays are spread because the moment of the switch differs between machines: short ones
    // should land while unpacking, long ones around the switch or after it.
    for (int delay_ms : {1, 3, 6, 10, 15, 25, 40, 60, 90, 130, 200}) {
        pid_t pid = 0;
        std::string r = root.string(), a = archive.string();
        char* argv[] = {const_cast<char*>(HOUNDLOG_INSTALL_PROBE), r.data(), a.data(), const_cast<char*>("1.1.0"),
                        nullptr};
        ASSERT_EQ(posix_spawn(&pid, HOUNDLOG_INSTALL_PROBE, nullptr, nullptr, argv, environ), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        ::kill(pid, SIGKILL);
        // The probe is reaped before the folders are looked at, so it cannot still be writing
        // during the checks.
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A probe that finished before the signal has a normal exit status and is not counted as
        // killed.
        if (WIFSIGNALED(status)) ++killed_midway;
        std::string current = updater::current_version(root);
        ASSERT_TRUE(current == "1.0.0" || current == "1.1.0") << current;
        EXPECT_TRUE(whole(current)) << "after a kill at " << delay_ms << " ms, " << current << " is incomplete";
        if (current == "1.1.0") {  // go back for the next round
            // Only the link goes back to 1.0.0. The finished 1.1.0 folder stays, so the following
            // rounds also cover installing a version whose folder already exists.
            fs::remove(root / "current");
            fs::create_directory_symlink("1.0.0", root / "current");
        }
    }
    // Without a kill during the install, the checks above would pass without having tested
    // anything.
    EXPECT_GT(killed_midway, 0) << "no kill landed while the install ran";
    // The next install clears what the killed ones left and completes.
    EXPECT_EQ(failure_of([&] { updater::install_archive(root, archive, "1.1.0"); }), "");
    EXPECT_TRUE(whole("1.1.0"));
    // Unpacking uses folders whose names begin with .staging-; none may remain once an install has
    // completed.
    for (const auto& e : fs::directory_iterator(root))
        EXPECT_NE(e.path().filename().string().rfind(".staging-", 0), 0u) << e.path();
}

// ---- install, then restart into the new version ------------------------------------

unsigned short free_port() {
    // Binding port 0 makes the system choose a number. The acceptor closes when the function
    // returns, which frees the port for the program under test.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

// One bridge call to serve mode; nullopt when nothing answers on the port.
std::optional<bridge::Outcome> serve_call(unsigned short port, const std::string& cmd, const json& args = json::object()) {
    namespace beast = boost::beast;
    // Each call opens a connection of its own, so nothing on the test's side has to survive the
    // restart. An unreadable reply counts as no answer too, since any exception ends in nullopt.
    try {
        boost::asio::io_context io;
        beast::tcp_stream stream(io);
        stream.expires_after(std::chrono::seconds(60));
        stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        beast::http::request<beast::http::string_body> req{beast::http::verb::post, "/__bridge", 11};
        req.set(beast::http::field::host, "127.0.0.1");
        // Must equal the HOUNDLOG_SERVE_TOKEN that the restart test gives the application.
        req.set("X-HoundLog-Token", "restart-test");
        req.set(beast::http::field::content_type, "application/json");
        req.body() = json{{"cmd", cmd}, {"args", args}}.dump();
        // Sets Content-Length from the body, so it has to come after the body is filled in.
        req.prepare_payload();
        beast::http::write(stream, req);
        beast::flat_buffer buf;
        beast::http::response<beast::http::string_body> res;
        beast::http::read(stream, buf, res);
        json reply = json::parse(res.body());
        // The reply carries either `err` with a text or `ok` with the result; they become the same
        // outcome type that a direct call gives.
        if (reply.contains("err")) return bridge::Outcome::failure(reply["err"].get<std::string>());
        return bridge::Outcome::json_text(reply["ok"].dump());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Asks every 100 ms, so up to 300 times with the default limit. Time spent inside `ready` is not
// counted, and slow checks stretch the wait beyond the limit.
bool wait_for(const std::function<bool()>& ready, int timeout_ms = 30000) {
    for (int waited = 0; waited < timeout_ms; waited += 100) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(UpdaterRestart, RestartRunsTheInstalledVersionAndItsServersBindAgain) {
    test::TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path root = home / ".local" / "lib" / "houndlog";
    fs::create_directories(root / "1.0.0" / "bin");
    // A real copy, not a link: /proc names the file that was executed, and its path must lie
    // inside the version's folder for the switch to be visible.
    fs::copy_file(HOUNDLOG_EXE, root / "1.0.0" / "bin" / "houndlog");
    fs::create_directory_symlink("1.0.0", root / "current");
    fs::create_directories(dir.path() / "site");
    KeyPair key = make_key(dir.path(), "release");
    ReleaseSite site(dir.path() / "site");
    // The new release carries the same program: what shows the switch is
    // which file the process runs after the restart.
    fs::path package = dir.path() / "site" / "houndlog-1.1.0-linux-x86_64.tar.gz";
    make_package(package, "houndlog-1.1.0", {{"bin/houndlog", "", HOUNDLOG_EXE, 0755}});
    release(key, package, "1.1.0", site.url(package.filename().string()), "Restart test");

    // Both ports are chosen beforehand because the same two numbers must be bound a second time
    // after the restart.
    const unsigned short port = free_port(), monitor_port = free_port();
    // Started through `current`, as an installed program is. HOME places the installation root
    // inside the test's directory, and the last two entries point the updater at the local site
    // and its key.
    Child app({(root / "current" / "bin" / "houndlog").string(), "--serve", "127.0.0.1:" + std::to_string(port)},
              {"HOME=" + home.string(), "HOUNDLOG_DATA_DIR=" + (dir.path() / "data").string(),
               "HOUNDLOG_SERVE_TOKEN=restart-test", "HOUNDLOG_UPDATE_ENDPOINT=" + site.url("latest.json"),
               "HOUNDLOG_UPDATE_PUBKEY=" + key.config_value});
    ASSERT_TRUE(wait_for([&] { return serve_call(port, "plugin:app|version").has_value(); }));
    auto started = serve_call(port, "start_monitor_server", {{"petName", "Rex"}, {"port", monitor_port}});
    ASSERT_TRUE(started && started->ok) << (started ? started->body : "no answer");

    auto found = serve_call(port, "plugin:updater|check");
    ASSERT_TRUE(found && found->ok) << (found ? found->body : "no answer");
    ASSERT_EQ(json::parse(found->body)["version"], "1.1.0");
    auto installed = serve_call(port, "plugin:updater|download_and_install", {{"rid", json::parse(found->body)["rid"]}});
    ASSERT_TRUE(installed && installed->ok) << (installed ? installed->body : "no answer");
    ASSERT_EQ(updater::current_version(root), "1.1.0");
    // The installed file is the same executable and reports its built-in 1.0.0, so the printed
    // version cannot prove the restart; the path checked below does.
    EXPECT_EQ(run(quote(root / "current" / "bin" / "houndlog") + " --version"), "HoundLog 1.0.0\n");

    auto restarted = serve_call(port, "plugin:process|restart");
    ASSERT_TRUE(restarted && restarted->ok) << (restarted ? restarted->body : "no answer");
    // The restart replaces the program inside the running process, so the process id stays valid
    // and its exe link changes its target.
    const fs::path proc_exe = "/proc/" + std::to_string(app.pid()) + "/exe";
    ASSERT_TRUE(wait_for([&] {
        std::error_code ec;
        // While the link cannot be read, the error code leaves an empty path, which compares
        // unequal and lets the wait go on without an exception.
        return fs::read_symlink(proc_exe, ec) == root / "1.1.0" / "bin" / "houndlog";
    })) << "the process still runs " << fs::read_symlink(proc_exe);
    // The same process, now the new program, binds serve mode's port and the
    // monitor's port again: nothing of the old one was inherited.
    ASSERT_TRUE(wait_for([&] { return serve_call(port, "plugin:app|version").has_value(); }))
        << "serve mode did not bind its port again";
    // The same port as before the restart: a listening socket carried over from the old program
    // would still hold it and make this fail.
    auto again = serve_call(port, "start_monitor_server", {{"petName", "Rex"}, {"port", monitor_port}});
    ASSERT_TRUE(again && again->ok) << (again ? again->body : "no answer");

    // No descriptor of the new process is left over from the old one: every
    // socket it holds is one it opened (listening sockets bound once each).
    int listening = 0;
    // The table covers the whole network namespace and not just this process, so the count below
    // looks for the two ports.
    std::string tcp = read_all("/proc/" + std::to_string(app.pid()) + "/net/tcp");
    for (unsigned short p : {port, monitor_port}) {
        char hex[8];
        std::snprintf(hex, sizeof hex, ":%04X", p);
        // Ports appear as four upper-case hex digits, so 8080 would be :1F90. An empty remote
        // address and state 0A, which means listening, must follow; established connections on the
        // same port do not match.
        std::string needle = std::string(hex) + " 00000000:0000 0A";
        for (size_t at = tcp.find(needle); at != std::string::npos; at = tcp.find(needle, at + 1)) ++listening;
    }
    // One listening socket for serve mode and one for the monitor. A third would mean that one of
    // the ports is held twice.
    EXPECT_EQ(listening, 2);
}

}  // namespace
}  // namespace hl
