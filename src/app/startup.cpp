#include "app/startup.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "app/host.h"
#include "app/identity.h"
#include "base/startup_trace.h"
#include "platform/assets.h"
#include "platform/serve_mode.h"
#include "platform/webview_gtk.h"

namespace hl::app {

namespace {

// The application context (the index of embedded assets) is created on a
// thread of its own with an 8 MiB stack, whatever the main thread's limit;
// start-up waits for it.
void create_context_on_big_stack() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t thread;
    auto body = [](void*) -> void* {
        platform::find_asset("/index.html");  // builds the asset index once
        return nullptr;
    };
    if (pthread_create(&thread, &attr, body, nullptr) != 0) {
        pthread_attr_destroy(&attr);
        throw std::runtime_error("failed to create the application context thread");
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

void usage() {
    std::cerr << "usage: houndlog [--serve 127.0.0.1:PORT] [--version]\n";
}

}  // namespace

int run(int argc, char** argv) {
    base::startup_mark("main");
    std::string serve;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--serve" && i + 1 < argc) serve = argv[++i];
        else if (a.rfind("--serve=", 0) == 0) serve = a.substr(8);
        else if (a == "--version") {
            std::cout << kProductName << " " << kVersion << "\n";
            return 0;
        } else {
            usage();
            return 2;
        }
    }

    GtkWindow* window = nullptr;
    std::unique_ptr<Host> host;
    platform::MediaServer media;  // declared after the host: dropped first
    try {
        host = build_host([&window] { return window; });
        base::startup_mark("host_built");
        create_context_on_big_stack();
        if (serve.empty()) {
            media = platform::start_media_server(shell(*host));
            if (!gtk_init_check(&argc, &argv))
                throw std::runtime_error("cannot open display: no graphical session (set DISPLAY or use --serve)");
            base::startup_mark("gtk_ready");
        }
        if (!serve.empty()) {
            host->wait_for_database();
            return platform::run_serve(shell(*host), serve);
        }
        // The window and its web process start while the database migrates;
        // the window shows only once the database is ready.
        return platform::run_window(shell(*host), std::move(media), &window, host->wait_for_database);
    } catch (const std::exception& e) {
        std::cerr << "error while running HoundLog: " << e.what() << std::endl;
        return 1;
    }
}

}  // namespace hl::app
