#include "app/startup.h"

#include <sys/stat.h>

#include <iostream>
#include <stdexcept>
#include <string>

#include "app/descriptor_limit.h"
#include "app/host.h"
#include "app/identity.h"
#include "app/run_context.h"
#include "app/window_start.h"
#include "base/startup_trace.h"
#include "platform/serve_mode.h"

namespace hl::app {

namespace {

void usage() {
    std::cerr << "usage: houndlog [--serve 127.0.0.1:PORT] [--version]\n";
}

}  // namespace

int run(int argc, char** argv) {
    // The first mark's moment; it is written once the run context says whether to trace.
    const double main_ms = base::epoch_ms_now();
    // Recordings, photos, the database and downloads are the owner's alone,
    // whichever code writes them (SQLite, ffmpeg, WebKit's caches). Children
    // inherit it; exports through the save dialog are copied with their own
    // source's bits, and a per-user update unpacks with the package's modes.
    ::umask(077);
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

    try {
        raise_descriptor_limit();
    } catch (const std::exception& e) {
        std::cerr << "houndlog: " << e.what() << std::endl;
    }

    try {
        const RunContext run = read_run_context(serve);
        base::set_startup_trace(run.startup_trace);
        base::startup_mark_at("main", main_ms);
        if (run.serving()) {
            std::unique_ptr<Host> host = build_host(run, {});
            base::startup_mark("host_built");
            index_embedded_files();
            host->wait_for_database();
            return platform::run_serve(shell(*host), run.serve_address, run.serve_token, run.vendor_origin);
        }
        std::unique_ptr<AppWindow> app = open_window(run, &argc, &argv);
        base::startup_mark("main_loop");
        // The window's closing or the page's exit ends the loop; the media
        // server, then the host, go on the way out.
        return platform::run_main_loop();
    } catch (const std::exception& e) {
        std::cerr << "error while running HoundLog: " << e.what() << std::endl;
        return 1;
    }
}

}  // namespace hl::app
