#pragma once
// `houndlog --serve` as a child process of a test, and a bridge client for it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace hl::test {

namespace serve_detail {
namespace fs = std::filesystem;
namespace http = boost::beast::http;
using boost::asio::ip::tcp;
using nlohmann::json;
}  // namespace serve_detail
using namespace serve_detail;

inline constexpr const char* kToken = "serve-process-test-token";

// `houndlog --serve 127.0.0.1:0` on a data directory of the test's choosing,
// stdout on a pipe (for the serving line), stderr in a file.
class Houndlog {
public:
    // `extra_env` entries ("NAME=value") are added to, or replace, the test's own.
    Houndlog(const fs::path& data_dir, const fs::path& stderr_file, std::vector<std::string> extra_env = {})
        : stderr_file_(stderr_file) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string_view v(*e);
            if (v.rfind("HOUNDLOG_DATA_DIR=", 0) != 0 && v.rfind("HOUNDLOG_SERVE_TOKEN=", 0) != 0) env.emplace_back(v);
        }
        for (const auto& e : extra_env) {
            std::string name = e.substr(0, e.find('=') + 1);
            std::erase_if(env, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
        }
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        env.push_back("HOUNDLOG_DATA_DIR=" + data_dir.string());
        env.push_back(std::string("HOUNDLOG_SERVE_TOKEN=") + kToken);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = HOUNDLOG_EXE, serve = "--serve", addr = "127.0.0.1:0";
        char* argv[] = {exe.data(), serve.data(), addr.data(), nullptr};

        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
        if (rc != 0) throw std::runtime_error("cannot start " + exe);
    }
    ~Houndlog() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
    }

    // The port from "serving http://127.0.0.1:PORT/?token=...", or 0 when
    // the process ended (or stayed silent for 30 s) without serving.
    unsigned short wait_for_port() {
        std::string text;
        char buf[512];
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) return 0;
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return 0;
            text.append(buf, size_t(n));
            auto at = text.find("serving http://127.0.0.1:");
            if (at != std::string::npos && text.find('/', at + 25) != std::string::npos)
                return static_cast<unsigned short>(std::stoi(text.substr(at + 25)));
        }
    }

    // Exit status, or -signal when killed. Gives up after 30 s.
    int wait_exit() {
        int status = 0;
        for (int i = 0; i < 3000; ++i) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            }
            usleep(10000);
        }
        return 1000;
    }

    void signal(int sig) { kill(pid_, sig); }
    pid_t pid() const { return pid_; }

    std::string stderr_text() const {
        std::ifstream in(stderr_file_);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    fs::path stderr_file_;
    pid_t pid_ = -1;
    int out_ = -1;
};

// One keep-alive connection to /__bridge.
class Bridge {
public:
    explicit Bridge(unsigned short port) : socket_(ioc_) { socket_.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port)); }

    // The envelope {"ok":...} or {"err":...}. Throws when the server went away.
    json call(const std::string& cmd, const json& args) {
        send(cmd, args);
        http::response<http::string_body> res;
        http::read(socket_, buffer_, res);
        return json::parse(res.body());
    }

    // Sends the call and does not wait for its answer.
    void send(const std::string& cmd, const json& args) {
        http::request<http::string_body> req{http::verb::post, "/__bridge", 11};
        req.set(http::field::host, "127.0.0.1");
        req.set("X-HoundLog-Token", kToken);
        req.set(http::field::content_type, "application/json");
        req.keep_alive(true);
        req.body() = json{{"cmd", cmd}, {"args", args}}.dump();
        req.prepare_payload();
        http::write(socket_, req);
    }

private:
    boost::asio::io_context ioc_;
    tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
};


}  // namespace hl::test
