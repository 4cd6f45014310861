// The alert receiver as a program of its own, for browser tests:
//
//   alert_receiver [--port N] [--status CODE] [--body TEXT] [--hang]
//
// Prints "listening http://127.0.0.1:PORT" first, then each request as one
// line of JSON (request_json) as it arrives. Lines on standard input change
// the answer while it runs: "status CODE [BODY]", "hang". It ends when its
// standard input closes or on SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "alert_receiver.h"

int main(int argc, char** argv) {
    unsigned short port = 0;
    int status = 200;
    std::string body = "{}";
    bool hang = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--port" && has_value) port = static_cast<unsigned short>(std::atoi(argv[++i]));
        else if (arg == "--status" && has_value) status = std::atoi(argv[++i]);
        else if (arg == "--body" && has_value) body = argv[++i];
        else if (arg == "--hang") hang = true;
        else {
            std::cerr << "usage: alert_receiver [--port N] [--status CODE] [--body TEXT] [--hang]\n";
            return 2;
        }
    }
    try {
        hl::test::AlertReceiver receiver(port);
        receiver.answer(status, body);
        if (hang) receiver.hang();
        std::mutex out;
        receiver.on_request([&out](const hl::test::ReceivedRequest& r) {
            std::lock_guard lock(out);
            std::cout << hl::test::request_json(r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
        });
        {
            std::lock_guard lock(out);
            std::cout << "listening " << receiver.url() << std::endl;
        }
        // SIGTERM's default action ends the process; nothing needs flushing
        // beyond the lines already written whole.
        for (std::string line; std::getline(std::cin, line);) {
            std::istringstream words(line);
            std::string command;
            words >> command;
            if (command == "hang") {
                receiver.hang();
            } else if (command == "status") {
                int code = 200;
                words >> code;
                std::string rest;
                std::getline(words, rest);
                if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
                receiver.answer(code, rest.empty() ? "{}" : rest);
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "alert_receiver: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
