/*
 * Opens a GTK window around a WebKit view and connects the page to the application through the
 * callbacks in WindowSetup. The page's files arrive through the app: scheme handler, its calls
 * through the "houndlog" message handler, and its links, permission requests and alerts through
 * signals on the view. The callbacks that need state get a raw pointer to one Native, which the
 * Window handle and the GTK window own jointly. GTK must be initialized before open() is called,
 * and open() connects the handlers before it starts loading the page.
 */
#include "window/gtk_window.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "base/startup_trace.h"
#include "window/render_policy.h"

namespace hl::window {

// Callbacks hold this object's raw address, so it must stay where it was allocated and live as
// long as they can fire. open() fills in the two pointers as its last step and the "destroy"
// handler clears them.
struct Window::Native {
    WindowSetup setup;
    GtkWindow* window = nullptr;  // null once closed
    WebKitWebView* view = nullptr;
};

// True from the end of open() until the window is destroyed. It does not ask GTK about visibility,
// so a minimized window still counts as shown.
bool Window::shown() const { return native_ && native_->window; }

// Null for an empty handle or a closed window, so callers must be ready for null; GTK dialogs
// accept it as having no parent.
GtkWindow* gtk_window_of(const Window& w) { return w.native() ? w.native()->window : nullptr; }
WebKitWebView* web_view_of(const Window& w) { return w.native() ? w.native()->view : nullptr; }

void prepare_toolkit() { settle_toolkit_gl(); }

// gtk_init_check returns false when no display can be opened, where gtk_init would end the
// process. It also removes the options GTK recognizes from argc and argv.
bool init_toolkit(int* argc, char*** argv) { return gtk_init_check(argc, argv); }

namespace {

using Native = Window::Native;

// Answers one request for an app: address from the setup's file callback. `data` is the first
// window's Native, whichever window is asking, so this may read the setup but must not rely on
// `window` or `view`, which are null once that first window closes.
void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    const auto* native = static_cast<const Native*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (base::startup_trace_enabled()) {
        std::string_view p = path ? path : "";
        base::startup_mark_once("first_request");
        if (p.size() > 3 && p.substr(p.size() - 3) == ".js") base::startup_mark_once("first_script_request");
    }
    std::optional<PageFile> asset = native->setup.file(path ? path : "");
    if (!asset) {
        // A real 404, so fetch() sees a status rather than a network error.
        static const char kBody[] = "Not Found";
        // The stream reads kBody in place, which is why the array is static. sizeof counts the
        // closing NUL, so 10 - 1 gives the 9 bytes of text.
        GInputStream* stream = g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof kBody - 1);
        webkit_uri_scheme_response_set_status(response, 404, "Not Found");
        webkit_uri_scheme_response_set_content_type(response, "text/plain");
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        return;
    }
    // These bytes are not copied, and no destroy function is given. The storage behind
    // asset->bytes must therefore outlive the stream, which WebKit can go on reading after this
    // function has returned.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    std::string mime(asset->mime);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The content policy is sent with each file found, so a document is bound by it from its first
    // byte. The 404 answer above carries none.
    soup_message_headers_append(headers, "Content-Security-Policy", native->setup.csp.c_str());
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Takes one message from the page and answers it through `reply`, which settles the promise the
// page got from postMessage. A value that is not a string is answered at once with an error
// envelope; a string goes to the setup's bridge, which may answer later. TRUE tells WebKit that
// the reply is being handled here.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    const auto* native = static_cast<const Native*>(data);
    JSCContext* context = jsc_value_get_context(value);
    if (!jsc_value_is_string(value)) {
        JSCValue* answer = jsc_value_new_string(context, R"({"err":"invalid bridge call: post one JSON string"})");
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        return TRUE;
    }
    gchar* text = jsc_value_to_string(value);
    // The answer can come after this handler returns, so the reply and its context are held until
    // then. The callback releases both, so the bridge must call it exactly once: without a call
    // they leak and the page waits, and a second call would use released objects.
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    native->setup.bridge(text, [reply, context](const std::string& envelope) {
        // Answered on the main thread, where WebKit objects live.
        JSCValue* answer = jsc_value_new_string(context, envelope.c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    });
    // The text is freed as soon as the bridge call returns, even if the answer is still pending.
    g_free(text);
    return TRUE;
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // The microphone and camera are the app's purpose; nothing else is granted.
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

// Sorts navigations into those that proceed in the view and those handed to open_link. FALSE
// leaves the decision to WebKit, as for response decisions; TRUE means it was settled here.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string url = uri ? uri : "";
    // The slash belongs to the test: an address that merely begins with the origin's text, such as
    // the origin followed by ".example/", is not the app's own. The bare origin is accepted
    // separately.
    bool own = url.rfind(std::string(kAppOrigin) + "/", 0) == 0 || url == kAppOrigin || url.rfind("about:", 0) == 0;
    guint modifiers = webkit_navigation_action_get_modifiers(action);
    // A link that asks for a new window, or one clicked with Ctrl or Shift held, goes to open_link
    // even when it points into the app.
    bool wants_new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                            (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    if (own && !wants_new_window) return FALSE;  // in-app navigation proceeds
    // Links never open inside the window: the owner decides where they go.
    static_cast<const Native*>(data)->setup.open_link(url);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Shows alert() under the application's title. Other kinds, such as confirm and prompt, return
// FALSE and keep WebKit's own dialogs. The nested loop holds the page's script until the box is
// dismissed.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(toplevel), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                            "%s", webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), static_cast<const Native*>(data)->setup.title.c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return TRUE;
}

}  // namespace

// Builds the window in an order that matters: context settings first, then the content manager
// with its handler and scripts, then the view, its signals and the load. Returns once the window
// has been asked to show, without waiting for the page to load.
Window open(WindowSetup setup, const std::function<void()>& before_show) {
    // Shared with the GTK window, which keeps it for its callbacks until it
    // is finalized, whatever becomes of the handle.
    auto native = std::make_shared<Native>();
    native->setup = std::move(setup);
    Native* n = native.get();
    const WindowSetup& s = n->setup;


    preopen_software_gl();
    WebKitWebContext* context = webkit_web_context_get_default();
    // The web process runs in WebKit's bubblewrap sandbox: a page taken over
    // through a media file or a response reaches only what WebKit binds in
    // (no data directory, no home). Set before the first web process starts;
    // the camera, the microphone, the media server and workers work within it.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    // One handler per web context: a second window in the same process (the
    // checks open several) is served by the first one's files and policy,
    // which are the same.
    static std::shared_ptr<Native> scheme_owner;
    // Keeping the first Native in a static makes the raw pointer given to the scheme handler valid
    // for the rest of the process, even after that window and its handle are gone.
    if (!scheme_owner) {
        // The first window's setup stays alive for the scheme's sake.
        scheme_owner = native;
        webkit_web_context_register_uri_scheme(context, "app", serve_app_scheme, n, nullptr);
    }
    // Emitted just before the web process is spawned.
    if (base::startup_trace_enabled())
        g_signal_connect(context, "initialize-web-extensions",
                         G_CALLBACK(+[](WebKitWebContext*, gpointer) { base::startup_mark_once("web_process_launch"); }),
                         nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "houndlog", nullptr);
    // The part after "::" must equal the name registered above, or the page's messages would never
    // reach the handler.
    g_signal_connect(content, "script-message-with-reply-received::houndlog", G_CALLBACK(on_bridge_message), n);
    // Boot scripts run in the order given, before the page's own scripts, and in the top frame
    // alone, so embedded frames do not get what they define. The manager keeps its own reference
    // to each script.
    for (const std::string& boot : s.boot_scripts) {
        WebKitUserScript* script = webkit_user_script_new(boot.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    base::startup_mark("webview_created");
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_mediasource(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    // Lets the page start playback from script, without waiting for a click.
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // With no GPU render node to use, WebKit is told not to try accelerated compositing.
    if (!has_gpu_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (s.mock_capture) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    if (s.devtools) webkit_settings_set_enable_developer_extras(settings, TRUE);
    if (s.console_to_stdout) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), n);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), n);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), s.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GdkGeometry hints{};
    hints.min_width = 900;
    hints.min_height = 600;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_widget_set_name(window, "main");
    // The window owns a heap-allocated copy of the shared pointer, deleted when GTK finalizes the
    // window. That keeps `n` valid for the handlers below even if the caller has already dropped
    // the Window handle.
    g_object_set_data_full(G_OBJECT(window), "houndlog-window", new std::shared_ptr<Native>(native),
                           [](gpointer p) { delete static_cast<std::shared_ptr<Native>*>(p); });
    // When close_requested returns true, TRUE stops the close and the window stays. If it returns
    // false or is not set, GTK goes on to destroy the window, which leads to the "destroy"
    // handler.
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         const auto* asking = static_cast<Native*>(data);
                         return asking->setup.close_requested && asking->setup.close_requested() ? TRUE : FALSE;
                     }),
                     n);
    // The pointers are cleared before closed() runs, so code called from there already sees
    // shown() as false. Destroying the window from code arrives here too, without close_requested
    // having been asked.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* closing = static_cast<Native*>(data);
                         closing->window = nullptr;
                         closing->view = nullptr;
                         if (closing->setup.closed) closing->setup.closed();
                     }),
                     n);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Loading is asynchronous and starts ahead of showing, so the page's requests can be under way
    // while before_show runs.
    webkit_web_view_load_uri(view, (std::string(kAppOrigin) + "/").c_str());
    if (before_show) before_show();
    gtk_widget_show_all(window);
    base::startup_mark("window_shown");
    n->window = GTK_WINDOW(window);
    n->view = view;
    return Window(std::move(native));
}

}  // namespace hl::window
