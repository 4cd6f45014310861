/*
 * Builds the application window around a WebKit view and connects the page to native code. Assets
 * are answered by serve_app_scheme, bridge calls go through on_bridge_message to the dispatcher,
 * and media travels over loopback HTTP from start_media_server. The WebKit callbacks receive no
 * user data of their own; what they share sits in state(), which create_main_window fills before
 * it registers them. The media server must be listening first, because its origin and token go
 * into the content security policy and the boot script.
 */
#include "platform/webview_gtk.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "base/http_text.h"
#include "base/startup_trace.h"
#include "platform/assets.h"
#include "platform/page_values.h"
#include "platform/http_server.h"
#include "platform/media_route.h"
#include "platform/render_policy.h"
#include "base/token.h"

namespace hl::platform {

namespace {

// What the page's callbacks need. Plain values: the media server itself
// belongs to the MainWindow, so nothing here outlives the runtime's sockets.
struct WindowState {
    // Borrowed from the AppShell. It must outlive the window, since a bridge message can arrive
    // for as long as the page runs.
    bridge::Dispatcher* dispatcher = nullptr;
    std::string title;
    // Built around the media server's origin, so it is known only once that server has its port.
    std::string csp;
};

// One per process: the window is created once and lives until exit.
WindowState& state() {
    static WindowState s;
    return s;
}

void serve_app_scheme(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (base::startup_trace_enabled()) {
        std::string_view p = path ? path : "";
        base::startup_mark_once("first_request");
        // The size test keeps size() - 3 from wrapping on a short path. "/index.js" has 9
        // characters, so the view starts at 6 and yields ".js".
        if (p.size() > 3 && p.substr(p.size() - 3) == ".js") base::startup_mark_once("first_script_request");
    }
    const Asset* asset = find_asset(path);
    if (!asset) {
        // A real 404, so fetch() sees a status rather than a network error.
        static const char kBody[] = "Not Found";
        // The length leaves out the terminating NUL, giving 9 bytes. The array is static because
        // the stream has no destroy function and only points at it.
        GInputStream* stream = g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof kBody - 1);
        webkit_uri_scheme_response_set_status(response, 404, "Not Found");
        webkit_uri_scheme_response_set_content_type(response, "text/plain");
        webkit_uri_scheme_request_finish_with_response(request, response);
        // The request and the response hold their own references by now; these calls drop only the
        // ones created here.
        g_object_unref(response);
        g_object_unref(stream);
        return;
    }
    GInputStream* stream =
        g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    std::string mime(asset->mime);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", state().csp.c_str());
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Takes one JSON string from the page and resolves the page's promise with the outcome's envelope.
// TRUE tells WebKit that the reply is dealt with here, whether it is sent at once, as for a value
// that is not a string, or later by the dispatcher's callback.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    JSCContext* context = jsc_value_get_context(value);
    if (!jsc_value_is_string(value)) {
        JSCValue* answer = jsc_value_new_string(context, R"({"err":"invalid bridge call: post one JSON string"})");
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        return TRUE;
    }
    gchar* text = jsc_value_to_string(value);
    // The answer may come after this handler has returned, so the reply and its context are kept
    // alive by hand. The callback releases both, which means it has to run exactly once: if it
    // never ran, both would leak and the page would wait forever; a second run would release them
    // twice.
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    state().dispatcher->dispatch(text, [reply, context](bridge::Outcome outcome) {
        // The dispatcher answers on the main thread, where WebKit objects live.
        JSCValue* answer = jsc_value_new_string(context, outcome.envelope().c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    });
    // Freed as soon as dispatch returns, even with the answer still pending, which is why the
    // callback captures only the reply and the context.
    g_free(text);
    return TRUE;
}

// Settles each request without asking the user. The device-info request belongs to
// enumerateDevices(), which the page needs to list its inputs. TRUE stops WebKit from applying its
// own default.
gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // The microphone and camera are the app's purpose; nothing else is granted.
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

// Decides where a navigation goes. FALSE leaves the decision to WebKit, which lets it proceed;
// TRUE means it was settled here. Other decision types leave at once, because the cast below is
// valid only for navigation and new-window decisions.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string url = uri ? uri : "";
    bool own = url.rfind(std::string(kAppOrigin) + "/", 0) == 0 || url == kAppOrigin || url.rfind("about:", 0) == 0;
    guint modifiers = webkit_navigation_action_get_modifiers(action);
    // A Ctrl or Shift click can arrive as an ordinary navigation, so the modifiers are checked as
    // well. Such a click on an in-app link does not proceed in this window either.
    bool wants_new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                            (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    if (own && !wants_new_window) return FALSE;  // in-app navigation proceeds
    // Links never open inside the window: hand web and mail links to the
    // desktop, ignore everything else.
    if (is_external_link(url)) {
        // An empty string means success. After a failure the navigation is still cancelled, and
        // the reason goes to standard error.
        if (auto err = open_externally(url); !err.empty()) std::cerr << err << "\n";
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Shows alert() as a GTK dialog under the app's title; confirm, prompt and the other kinds fall
// through to WebKit's own handling.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // The page's text is passed as an argument to "%s", so a percent sign in it is not read as a
    // format.
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(toplevel), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                            "%s", webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), state().title.c_str());
    // Runs a nested main loop until the dialog is closed, so other callbacks can run before this
    // line returns.
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return TRUE;
}

// Unset, empty and exactly "0" mean off. Other text means on, including "false" and "00".
bool env_flag(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::string(v) != "0";
}

}  // namespace

// Makes the token first, because the request handler takes its own copy, then listens and records
// the origin. The handler captures copies since the local value it would otherwise refer to is
// gone after the return.
MediaServer start_media_server(const AppShell& shell) {
    MediaServer media;
    media.token = base::random_token();
    MediaScope scope{shell.context.data_dir, shell.context.temp_dir};
    media.server = std::make_shared<HttpServer>(
        shell.runtime->io(), [scope, token = media.token](HttpRequest&& req, HttpServer::Reply reply) {
            // A wrong path and a wrong token get the same 403. A target shorter than the prefix
            // just yields a shorter view that does not match.
            std::string_view target = req.target();
            if (target.substr(0, kMediaPrefix.size()) != kMediaPrefix || !base::same_secret(base::query_param(target, "token"), token))
                return reply(make_response(req, http::status::forbidden, "Forbidden"));
            auto res = serve_media(req, scope);
            // Lets the page draw media onto canvases (report image) without tainting them.
            res.set(http::field::access_control_allow_origin, kAppOrigin);
            reply(std::move(res));
        });
    try {
        unsigned short port = media.server->listen("127.0.0.1", 0);
        media.origin = "http://127.0.0.1:" + std::to_string(port);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot start the media server on 127.0.0.1: ") + e.what());
    }
    return media;
}

MainWindow create_main_window(const AppShell& shell) { return create_main_window(shell, start_media_server(shell)); }

// Everything the page depends on is set up before the load begins: state, scheme, scripts,
// settings and signal handlers. `media` is moved into the result last, because the policy and the
// boot script read it first.
MainWindow create_main_window(const AppShell& shell, MediaServer media, const std::function<void()>& before_show) {
    auto& s = state();
    s.dispatcher = shell.dispatcher;
    s.title = shell.context.identity.name;
    s.csp = shell.content_security_policy(media.origin);

    WebKitWebContext* context = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // getUserMedia works only in a secure context, and a custom scheme does not count as one until
    // it is registered.
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    webkit_web_context_register_uri_scheme(context, "app", serve_app_scheme, nullptr, nullptr);
    // Emitted just before the web process is spawned.
    if (base::startup_trace_enabled())
        g_signal_connect(context, "initialize-web-extensions",
                         G_CALLBACK(+[](WebKitWebContext*, gpointer) { base::startup_mark_once("web_process_launch"); }),
                         nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "houndlog", nullptr);
    // The detail after "::" must equal the handler name registered above, or the page's messages
    // do not reach on_bridge_message.
    g_signal_connect(content, "script-message-with-reply-received::houndlog", G_CALLBACK(on_bridge_message), nullptr);
    // Both values are placed between quotes as they are, so they must not contain quotes or
    // backslashes. Injection at document start makes them available before the page's own scripts
    // run, and the top-frame limit keeps the token out of subframes.
    std::string boot = "window.__HOUNDLOG__ = Object.freeze({mediaOrigin: \"" + media.origin + "\", mediaToken: \"" +
                       media.token + "\"});";
    WebKitUserScript* script = webkit_user_script_new(boot.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The built-in vendor origin and OS values only: the window takes nothing from the environment.
    std::string values = page_values_script(page_values());
    script = webkit_user_script_new(values.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    base::startup_mark("webview_created");
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_mediasource(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    // Lets scripts start playback without a click.
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Without a render node, accelerated drawing is switched off; otherwise WebKit keeps its
    // default policy.
    if (!has_gpu_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (env_flag("HOUNDLOG_MOCK_CAPTURE")) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    if (env_flag("HOUNDLOG_DEVTOOLS")) webkit_settings_set_enable_developer_extras(settings, TRUE);
    if (env_flag("HOUNDLOG_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), s.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GdkGeometry hints{};
    // Only the flagged minimum size is read; the other fields are zero and ignored.
    hints.min_width = 900;
    hints.min_height = 600;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_widget_set_name(window, "main");
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Only starts the load; its callbacks are delivered once the main loop runs.
    webkit_web_view_load_uri(view, (std::string(kAppOrigin) + "/").c_str());
    if (before_show) before_show();
    gtk_widget_show_all(window);
    base::startup_mark("window_shown");
    return {GTK_WINDOW(window), view, std::move(media)};
}

// Publishes the window through `window_slot`, which must not be null, and clears it once the loop
// ends so no stale pointer remains. Closing the window ends the loop with code 0. If creation
// throws, the slot is left untouched.
int run_window(const AppShell& shell, MediaServer media, GtkWindow** window_slot,
               const std::function<void()>& before_show) {
    MainWindow main = create_main_window(shell, std::move(media), before_show);
    *window_slot = main.window;
    g_signal_connect(main.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { quit_main_loop(0); }), nullptr);
    base::startup_mark("main_loop");
    int code = run_main_loop();
    *window_slot = nullptr;
    return code;
}

}  // namespace hl::platform
