/*
 * Starts a message bus and mock services as child processes and lets a test call them over a
 * connection of its own. PrivateBus fills in a configuration template, runs the daemon through
 * Child, reads the address it prints and connects; MockService passes that address on to dbusmock
 * in an environment variable. Both constructors poll with eventually until the other side is
 * ready, or throw with what the child wrote to its error file. Build the bus first and let it
 * outlive its mocks.
 */
#pragma once
// Private D-Bus buses for a test, with python3-dbusmock standing in for
// logind (system bus) and the notification daemon (session bus). Every
// daemon is a child of the test, on sockets in the test's own directory,
// and ends with the object.
#include <gio/gio.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace hl::test {

// A child process with `env` ("NAME=value") over the test's environment, its
// standard output in `out_file`; killed and reaped on destruction.
class Child {
public:
    Child(std::vector<std::string> argv, const std::vector<std::string>& env, const std::filesystem::path& out_file) {
        std::vector<std::string> all;
        for (char** e = environ; *e; ++e) all.emplace_back(*e);
        for (const auto& e : env) {
            // The name keeps its '=', so replacing "PATH=" leaves a variable such as PATH_X alone.
            // An entry must contain one: without it the name would be empty, match each variable
            // and erase them all.
            const std::string name = e.substr(0, e.find('=') + 1);
            std::erase_if(all, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
            all.push_back(e);
        }
        // These hold pointers into `all` and `argv`, so neither may change until the spawn is
        // done.
        std::vector<char*> envp, args;
        for (auto& e : all) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (out_file.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // Throwing from the constructor keeps the destructor from running, so it is not reached
        // with pid_ at -1, which kill would take as every process the user may signal.
        if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    }
    ~Child() {
        kill(pid_, SIGTERM);
        // Waits without a time limit, so the child has to end on SIGTERM.
        waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    pid_t pid_ = -1;
};

// A file that does not exist reads as empty, which lets callers poll for output before it is
// there.
inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Waits up to `seconds` for `done`, checking every 20 ms.
template <typename F>
bool eventually(F done, double seconds = 10) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check, so a condition met during the final sleep still counts.
    return done();
}

// One private bus: dbus-daemon with a configuration of its own, listening in `dir`.
class PrivateBus {
public:
    PrivateBus(const std::filesystem::path& dir, const std::string& name) {
        std::filesystem::create_directories(dir / name);
        const auto config = dir / (name + ".conf");
        std::string text = read_text(std::filesystem::path(HOUNDLOG_SOURCE_DIR) / "tests/support/private_bus.conf");
        const auto at = text.find("LISTEN_DIR");
        if (at == std::string::npos) throw std::runtime_error("tests/support/private_bus.conf names no LISTEN_DIR");
        // 10 is the length of "LISTEN_DIR"; the first occurrence alone is replaced.
        text.replace(at, 10, (dir / name).string());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the daemon reads it.
        std::ofstream(config) << text;
        const auto out = dir / (name + ".address");
        // Without --nofork the daemon could move to another process, and Child would signal the
        // wrong one.
        daemon_ = std::make_unique<Child>(
            std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config.string(), "--print-address=1"},
            std::vector<std::string>{}, out);
        // Waits for the newline, as the address could otherwise be read half written.
        if (!eventually([&] { return read_text(out).find('\n') != std::string::npos; }))
            throw std::runtime_error("dbus-daemon printed no address: " + read_text(out.string() + ".err"));
        address_ = read_text(out);
        address_.erase(address_.find('\n'));
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection_) throw std::runtime_error(std::string("cannot connect to the private bus: ") + error->message);
        // With exit-on-close set, GIO would end the test process when the bus goes away.
        g_dbus_connection_set_exit_on_close(connection_, FALSE);
    }
    // The connection is closed here, before the members are destroyed and daemon_ stops the bus.
    ~PrivateBus() {
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }

    const std::string& address() const { return address_; }

    // The reply of one call, or null with `error_text` set.
    GVariant* call(const char* dest, const char* path, const char* iface, const char* method, GVariant* args,
                   std::string* error_text = nullptr) {
        GError* error = nullptr;
        // Waits at most 5000 ms. The reply belongs to the caller, who must unref it as has_owner
        // does.
        GVariant* reply = g_dbus_connection_call_sync(connection_, dest, path, iface, method, args, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply && error_text) *error_text = error->message;
        if (error) g_error_free(error);
        return reply;
    }

    bool has_owner(const char* name) {
        GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                               g_variant_new("(s)", name));
        if (!reply) return false;
        // Must be a gboolean, which is an int: "b" writes that many bytes, more than a C++ bool
        // usually has.
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned;
    }

private:
    std::unique_ptr<Child> daemon_;
    std::string address_;
    GDBusConnection* connection_ = nullptr;
};

// A dbusmock template on `bus`, or with `object` and `interface` a bare mock
// object whose methods the test adds; `log` records each call the mock received.
class MockService {
public:
    MockService(PrivateBus& bus, bool system, const std::string& tmpl, const char* bus_name,
                const std::filesystem::path& log, const std::string& object = {}, const std::string& interface = {}) {
        std::vector<std::string> argv{"/usr/bin/python3", "-m", "dbusmock", system ? "--system" : "--session"};
        // In template mode bus_name is not passed on, so it must be the name the template itself
        // takes, or the wait below runs out.
        if (object.empty()) argv.insert(argv.end(), {"--template", tmpl});
        else argv.insert(argv.end(), {bus_name, object, interface});
        argv.insert(argv.end(), {"-l", log.string()});
        const std::string env = std::string(system ? "DBUS_SYSTEM_BUS_ADDRESS=" : "DBUS_SESSION_BUS_ADDRESS=") + bus.address();
        child_ = std::make_unique<Child>(argv, std::vector<std::string>{env}, log.string() + ".out");
        // If this throws, child_ is already set and its destructor ends the mock.
        if (!eventually([&] { return bus.has_owner(bus_name); }, 20))
            throw std::runtime_error("dbusmock " + tmpl + " did not take " + bus_name + ": " +
                                     read_text(log.string() + ".out.err"));
    }

private:
    std::unique_ptr<Child> child_;
};

}  // namespace hl::test
