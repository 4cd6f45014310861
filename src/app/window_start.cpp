#include "app/window_start.h"

#include <pthread.h>

#include <iostream>
#include <stdexcept>
#include <string>

#include "app/security.h"
#include "base/startup_trace.h"
#include "platform/assets.h"
#include "platform/page_values.h"

namespace hl::app {

namespace {

platform::Dialogs dialogs_over(std::shared_ptr<const window::Window> slot) {
    platform::Dialogs d;
    d.shown = [slot] { return slot->shown(); };
    d.choose_file = [slot](const platform::FileChoice& c) {
        std::vector<window::FileFilter> filters;
        for (const auto& f : c.filters) filters.push_back({f.name, f.extensions});
        return window::choose_file(*slot, c.save, c.title, filters, c.default_path);
    };
    d.message = [slot](const platform::MessageBox& m) {
        window::MessageKind kind = m.kind == "error"     ? window::MessageKind::Error
                                   : m.kind == "warning" ? window::MessageKind::Warning
                                                         : window::MessageKind::Info;
        window::message_box(*slot, kind, m.title, m.message);
    };
    return d;
}

window::WindowSetup window_setup(const RunContext& run, Host& host, const platform::MediaServer& media) {
    window::WindowSetup setup;
    setup.title = host.context.identity.name;
    setup.csp = content_security_policy(media.origin);
    // The built-in vendor origin and OS values only: the window takes nothing
    // from the environment there.
    setup.boot_scripts = {platform::media_boot_script(media), platform::page_values_script(platform::page_values())};
    setup.file = [](std::string_view path) -> std::optional<window::PageFile> {
        const platform::Asset* asset = platform::find_asset(path);
        if (!asset) return std::nullopt;
        return window::PageFile{asset->bytes, asset->mime};
    };
    setup.bridge = [dispatcher = host.dispatcher.get()](const char* call,
                                                       std::function<void(const std::string&)> answer) {
        dispatcher->dispatch(call, [answer = std::move(answer)](bridge::Outcome outcome) { answer(outcome.envelope()); });
    };
    // Web and mail links go to the desktop; everything else is ignored.
    setup.open_link = [](const std::string& url) {
        if (!platform::is_external_link(url)) return;
        // No page waits for an answer here, so the failure is only logged.
        try {
            platform::open_externally(url);
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
        }
    };
    setup.close_requested = [&host] {
        if (!host.close_guarded.load()) return false;
        // The page reads its desktop channel every fraction of a second while
        // it guards the closing: a request still unread when the owner closes
        // again means the page cannot ask (it hangs, or its process died), and
        // the window must not refuse to close for good.
        if (host.channels.unread(kDesktopChannel) > 0) return false;
        host.channels.post(kDesktopChannel, {{"closeRequested", true}});
        return true;
    };
    setup.closed = [] { platform::quit_main_loop(0); };
    setup.mock_capture = run.mock_capture;
    setup.devtools = run.devtools;
    setup.console_to_stdout = run.console_to_stdout;
    return setup;
}

}  // namespace

// The application context (the index of embedded assets) is created on a
// thread of its own with an 8 MiB stack, whatever the main thread's limit;
// start-up waits for it.
void index_embedded_files() {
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

std::unique_ptr<AppWindow> open_window(const RunContext& run, int* argc, char*** argv) {
    window::prepare_toolkit();  // before build_host starts the database's thread
    auto app = std::make_unique<AppWindow>();
    app->host = build_host(run, dialogs_over(app->window));
    base::startup_mark("host_built");
    index_embedded_files();
    app->media = platform::start_media_server(shell(*app->host), window::kAppOrigin);
    if (!window::init_toolkit(argc, argv))
        throw NoDisplay("cannot open display: no graphical session (set DISPLAY or use --serve)");
    base::startup_mark("gtk_ready");
    // The window and its web process start while the database migrates; the
    // window shows only once the database is ready.
    *app->window = window::open(window_setup(run, *app->host, app->media), app->host->wait_for_database);
    return app;
}

}  // namespace hl::app
