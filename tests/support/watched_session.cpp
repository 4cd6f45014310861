/*
 * Drives the app's page by injected scripts and its message bridge until a session records. The
 * port, the server's answer and the pairing key are gathered along the way, and a wait that runs
 * out ends the start with nothing.
 */
#include "watched_session.h"

#include <webkit2/webkit2.h>

#include <fstream>
#include <iostream>

#include "page_driver.h"

namespace hl::test {

void add_script_before_page(WebKitWebView* view, const std::string& script) {
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), user_script);
    // The content manager keeps its own reference, so this one is dropped.
    webkit_user_script_unref(user_script);
}

bool reload_with_script(WebKitWebView* view, const std::string& script, const std::string& ready) {
    add_script_before_page(view, script);
    webkit_web_view_reload(view);
    // The reload is asynchronous: without this pause `ready` could still hold on the old page and
    // pass too early.
    spin(500);
    return wait_until(view, ready, 60000);
}

std::string start_monitor_server(WebKitWebView* view, int port) {
    // The await makes the result the bridge's reply, not a pending promise.
    return eval_js(view,
                   "return await window.webkit.messageHandlers.houndlog.postMessage(JSON.stringify({cmd: 'start_monitor_server', "
                   "args: {petName: 'Rex', port: " +
                       std::to_string(port) + "}}));");
}

std::optional<WatchedSession> start_watched_session(WebKitWebView* view, const std::filesystem::path& data_dir) {
    WatchedSession session;
    session.port = free_loopback_port();
    session.monitor_answer = start_monitor_server(view, session.port);
    if (!onboard(view, "Rex")) {
        std::cerr << "onboarding did not reach the Monitor screen\n";
        return std::nullopt;
    }
    std::ifstream(data_dir / "monitor_pairing_key") >> session.key;
    // Found by its text, which contains the name passed to onboard(), so the two must change
    // together.
    eval_js(view, R"JS(
        [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Start Rex's Report Card")).click();
        return true;)JS");
    if (!wait_until(view, "document.querySelector('[role=timer]') && document.body.innerText.includes('REC')", 120000)) {
        std::cerr << "the session did not start recording\n";
        return std::nullopt;
    }
    return session;
}

}  // namespace hl::test
