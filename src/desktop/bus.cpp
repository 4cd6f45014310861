/*
 * Opens private connections to the system or session bus and turns GIO failures into exceptions.
 * Both public connect functions go through one helper, which uses the configured address or asks
 * GIO for the usual one, and returns the connection as an owning pointer.
 */
#include "desktop/bus.h"

#include <stdexcept>

namespace hl::desktop {

// The remote prefix is stripped in place, so that has to come before the message is copied. The
// caller must not touch the error afterwards.
std::string take_error_text(GError* error) {
    if (!error) return "unknown error";
    if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
    std::string text = error->message ? error->message : "unknown error";
    g_error_free(error);
    return text;
}

namespace {

Connection connect(GBusType type, const std::string& address, const char* which) {
    GError* error = nullptr;
    // Either branch yields a string owned here, so a single g_free serves both.
    gchar* resolved = address.empty() ? g_dbus_address_get_for_bus_sync(type, nullptr, &error) : g_strdup(address.c_str());
    if (!resolved) throw std::runtime_error(std::string("no ") + which + " bus: " + take_error_text(error));
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        resolved,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    std::string shown = resolved;
    g_free(resolved);
    if (!connection)
        throw std::runtime_error(std::string("cannot connect to the ") + which + " bus at " + shown + ": " +
                                 take_error_text(error));
    // The process goes on when a bus goes away.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return Connection(connection);
}

}  // namespace

Connection connect_system_bus(const BusAddresses& buses) { return connect(G_BUS_TYPE_SYSTEM, buses.system, "system"); }

Connection connect_session_bus(const BusAddresses& buses) {
    return connect(G_BUS_TYPE_SESSION, buses.session, "session");
}

}  // namespace hl::desktop
