#pragma once
// A real mosquitto broker on loopback for the MQTT tests, started on a free
// port with a config file the test writes and stopped by the test; and a
// watcher: a libmosquitto subscriber that records every message it gets.
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace hl::test {

// A port nobody listens on right now.
inline std::uint16_t unused_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot find a free port");
    ::close(s);
    return ntohs(a.sin_port);
}

// Debian's broker; the tests skip without it.
inline const char* kMosquitto = "/usr/sbin/mosquitto";

class Broker {
public:
    // `password_file`: from mosquitto_passwd; empty allows anonymous clients.
    Broker(const std::filesystem::path& dir, std::filesystem::path password_file = {})
        : dir_(dir), port_(unused_port()) {
        std::ofstream conf(dir_ / "mosquitto.conf");
        conf << "listener " << port_ << " 127.0.0.1\n"
             << "persistence false\n"
             << "log_dest file " << (dir_ / "mosquitto.log").string() << "\n"
             << "log_type all\n";
        if (::geteuid() == 0) conf << "user root\n";  // otherwise it would drop to `mosquitto`, who cannot read dir
        if (password_file.empty()) {
            conf << "allow_anonymous true\n";
        } else {
            conf << "allow_anonymous false\npassword_file " << password_file.string() << "\n";
        }
        conf.close();
        start();
    }
    ~Broker() { stop(); }

    std::uint16_t port() const { return port_; }

    void start() {
        const std::string exe = kMosquitto, c = "-c", conf = (dir_ / "mosquitto.conf").string();
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(c.c_str()), const_cast<char*>(conf.c_str()),
                        nullptr};
        if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start " + exe);
        // Listening once a TCP connect succeeds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!accepts()) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("mosquitto did not listen: " + log());
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("mosquitto exited: " + log());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGCONT);  // a paused broker takes its SIGTERM only once it runs
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // A broker that stops answering while its connections stay open, as one
    // behind a network that went away does; resume() lets it go on.
    void pause() {
        if (pid_ > 0) kill(pid_, SIGSTOP);
    }
    void resume() {
        if (pid_ > 0) kill(pid_, SIGCONT);
    }

    // Gone at once, paused or not, without a word to its clients.
    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::string log() const {
        std::ifstream in(dir_ / "mosquitto.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    bool accepts() const {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port_);
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }

    std::filesystem::path dir_;
    std::uint16_t port_;
    pid_t pid_ = -1;
};

struct Received {
    std::string topic;
    std::string payload;
    bool retained;
};

// Subscribes to `filter` (again after each reconnection) and keeps what arrives.
class Watcher {
public:
    Watcher(std::uint16_t port, std::string filter) : filter_(std::move(filter)) {
        mosquitto_lib_init();
        m_ = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int rc) {
            if (rc == 0) mosquitto_subscribe(m, nullptr, static_cast<Watcher*>(self)->filter_.c_str(), 1);
        });
        mosquitto_subscribe_callback_set(m_, [](mosquitto*, void* self, int, int, const int*) {
            auto* w = static_cast<Watcher*>(self);
            std::lock_guard lock(w->mutex_);
            ++w->subscriptions_;
            w->changed_.notify_all();
        });
        mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
            auto* w = static_cast<Watcher*>(self);
            std::lock_guard lock(w->mutex_);
            w->received_.push_back(
                {msg->topic, std::string(static_cast<const char*>(msg->payload), msg->payload ? msg->payloadlen : 0),
                 msg->retain});
            w->changed_.notify_all();
        });
        mosquitto_reconnect_delay_set(m_, 1, 1, false);
        if (mosquitto_connect_async(m_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS || mosquitto_loop_start(m_) != 0)
            throw std::runtime_error("the watcher cannot connect");
        if (!wait([&](const std::vector<Received>&) { return subscriptions_ > 0; })) throw std::runtime_error("the watcher did not subscribe");
    }
    ~Watcher() {
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, false);
        mosquitto_destroy(m_);
    }

    void publish(const std::string& topic, const std::string& payload, bool retained = false) {
        mosquitto_publish(m_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retained);
    }

    // Waits up to 20 s for `done`, asked (under the lock) about what arrived so far.
    bool wait(const std::function<bool(const std::vector<Received>&)>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done(received_); });
    }

    // The first message on `topic` at or after index `from` whose payload
    // satisfies `accept`, waiting up to 20 s for it; nullopt when none came.
    std::optional<Received> next(const std::string& topic, std::size_t from = 0,
                                 const std::function<bool(const std::string&)>& accept = {}) {
        std::optional<Received> found;
        wait([&](const std::vector<Received>& received) {
            for (std::size_t i = from; i < received.size(); ++i)
                if (received[i].topic == topic && (!accept || accept(received[i].payload))) {
                    found = received[i];
                    return true;
                }
            return false;
        });
        return found;
    }

    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return received_.size();
    }
    int subscriptions() {
        std::lock_guard lock(mutex_);
        return subscriptions_;
    }

private:
    std::string filter_;
    mosquitto* m_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
    int subscriptions_ = 0;
};

}  // namespace hl::test
