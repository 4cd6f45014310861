/*
 * Asks logind for the lock first and turns to the desktop portal when that attempt throws, so at
 * most one of the two is held at a time. Which one is held shows in two fields, `logind_fd_` at 0
 * or above or a non-null `portal_bus_`, and hold(), release() and status() touch them under
 * `mutex_`. The two hold_ helpers report a refusal by throwing, which hold() turns into stored
 * text. release_locked() undoes whichever lock was taken, and the destructor goes the same way.
 */
#include "desktop/sleep_inhibitor.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

namespace hl::desktop {

namespace {

constexpr const char* kWho = "HoundLog";
constexpr const char* kWhy = "A session is running";
// A bus that does not answer must not hold up the session's start for long.
constexpr int kCallTimeoutMs = 5000;
// The portal's flags: 4 suspend, 8 idle.
constexpr guint32 kPortalSuspendAndIdle = 4 | 8;

}  // namespace

SleepInhibitor::SleepInhibitor(BusAddresses buses) : buses_(std::move(buses)) {}

SleepInhibitor::~SleepInhibitor() { release(); }

// Runs under the mutex taken by hold(). The field is set as the very last step, so a throw on the
// way leaves nothing held.
void SleepInhibitor::hold_logind() {
    Connection bus = connect_system_bus(buses_);
    GUnixFDList* fds = nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", kWho, kWhy, "block"), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, &fds, nullptr, &error);
    if (!reply) throw std::runtime_error("logind refused: " + take_error_text(error));
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    // The reply carries an index into the descriptor list, not a descriptor. g_unix_fd_list_get
    // duplicates that entry, so this copy outlives the list freed below and has to be closed by
    // release_locked().
    int fd = fds ? g_unix_fd_list_get(fds, index, &error) : -1;
    if (fds) g_object_unref(fds);
    if (fd < 0) throw std::runtime_error("logind answered no lock: " + (error ? take_error_text(error) : std::string("no descriptor")));
    // The connection may go: the lock lives in the descriptor alone.
    logind_fd_ = fd;
}

void SleepInhibitor::hold_portal() {
    Connection bus = connect_session_bus(buses_);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(kWhy));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit",
        "Inhibit", g_variant_new("(sua{sv})", "", kPortalSuspendAndIdle, &options), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) throw std::runtime_error("the desktop portal refused: " + take_error_text(error));
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    // "&o" only borrows the path from the reply, so it is copied before the reply is freed;
    // release_locked() needs it to address the Close call.
    portal_request_ = handle;
    g_variant_unref(reply);
    // The portal holds the inhibit while this connection stays open.
    portal_bus_ = std::move(bus);
}

void SleepInhibitor::hold() {
    std::lock_guard lock(mutex_);
    // Taking a second lock would overwrite the descriptor or connection in hand, and the first
    // could no longer be let go.
    if (logind_fd_ >= 0 || portal_bus_) return;
    std::string logind_problem;
    try {
        hold_logind();
        error_.reset();
        return;
    } catch (const std::exception& e) {
        logind_problem = e.what();
    }
    try {
        hold_portal();
        error_.reset();
    } catch (const std::exception& e) {
        error_ = logind_problem + "; " + e.what();
        std::cerr << "cannot keep the computer awake: " << *error_ << "\n";
    }
}

// The caller holds `mutex_`, which is not recursive, so this must not lock it again. Both branches
// reset their fields, so a second call does nothing.
void SleepInhibitor::release_locked() {
    if (logind_fd_ >= 0) {
        close(logind_fd_);
        logind_fd_ = -1;
    }
    if (portal_bus_) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(portal_bus_.get(), "org.freedesktop.portal.Desktop",
                                                      portal_request_.c_str(), "org.freedesktop.portal.Request",
                                                      "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                      nullptr, &error);
        // Closing the connection below ends the inhibit anyway.
        if (reply) g_variant_unref(reply);
        else std::cerr << "closing the portal's inhibit " << portal_request_ << ": " << take_error_text(error) << "\n";
        // Dropping a reference need not close a connection that others still refer to, so it is
        // closed outright.
        g_dbus_connection_close_sync(portal_bus_.get(), nullptr, nullptr);
        portal_bus_.reset();
        portal_request_.clear();
    }
}

void SleepInhibitor::release() {
    std::lock_guard lock(mutex_);
    release_locked();
    error_.reset();
}

KeepAwakeStatus SleepInhibitor::status() const {
    std::lock_guard lock(mutex_);
    return {logind_fd_ >= 0 || portal_bus_ != nullptr, error_};
}

}  // namespace hl::desktop
