/*
 * Shows desktop notifications over the session bus and reports a click on one through a callback.
 * The connection is made on the first notify and made again once it has closed. A path is stored
 * under the id the server returned; the click signal looks it up and the closed signal erases it.
 * One mutex guards the connection, the subscription and the stored paths, since signals arrive on
 * the main loop while notify runs on its caller's thread.
 */
#include "desktop/notifier.h"

#include <stdexcept>

namespace hl::desktop {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 5000;

}  // namespace

Notifier::Notifier(BusAddresses buses, std::function<void(const std::string&)> opened)
    : buses_(std::move(buses)), opened_(std::move(opened)) {}

Notifier::~Notifier() {
    std::lock_guard lock(mutex_);
    if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    if (bus_) g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
}

// Call with mutex_ held; the returned pointer stays owned by bus_.
GDBusConnection* Notifier::bus_locked() {
    if (bus_ && !g_dbus_connection_is_closed(bus_.get())) return bus_.get();
    if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    // Cleared before connecting, because connecting can throw: the next call would then still find
    // the closed connection in bus_ and must not unsubscribe the old id twice.
    subscription_ = 0;
    bus_ = connect_session_bus(buses_);
    // Delivered on the main loop, which runs the default context in the
    // window and in serve mode alike.
    g_main_context_push_thread_default(nullptr);
    // No signal name is given, so clicks and closings both arrive through this one subscription.
    subscription_ = g_dbus_connection_signal_subscribe(bus_.get(), kService, kService, nullptr, kPath, nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    g_main_context_pop_thread_default(nullptr);
    return bus_.get();
}

void Notifier::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                         GVariant* parameters, gpointer data) {
    auto* self = static_cast<Notifier*>(data);
    std::string path;
    std::string name = signal ? signal : "";
    if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        if (std::string(action) != "default") return;
        std::lock_guard lock(self->mutex_);
        auto it = self->open_paths_.find(id);
        // A notification sent without a path has no entry, so its click ends here.
        if (it == self->open_paths_.end()) return;
        path = it->second;
    } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0, reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        std::lock_guard lock(self->mutex_);
        self->open_paths_.erase(id);
        return;
    } else {
        return;
    }
    // The lock is already released here, so the callback may itself call notify.
    if (!path.empty()) self->opened_(path);
}

std::uint32_t Notifier::notify(const Notification& n) {
    // Held until the path is stored, so a click signal handled meanwhile waits and still finds its
    // id.
    std::lock_guard lock(mutex_);
    GDBusConnection* bus = bus_locked();
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (!n.open_path.empty()) {
        // The default action is the click on the notification itself.
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", "Open");
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("houndlog"));
    GError* error = nullptr;
    // Id 0 asks for a new notification instead of replacing one, and -1 leaves the expiry to the
    // server.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kService, kPath, kService, "Notify",
        g_variant_new("(susssasa{sv}i)", "HoundLog", 0u, "houndlog", n.title.c_str(), n.body.c_str(), &actions, &hints,
                      -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) throw std::runtime_error("Cannot show a desktop notification: " + take_error_text(error));
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    if (!n.open_path.empty()) open_paths_[id] = n.open_path;
    return id;
}

}  // namespace hl::desktop
