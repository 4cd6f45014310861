#pragma once
// Connections to the D-Bus system and session buses, by the addresses start-up
// read (empty: the bus's usual place).
#include <gio/gio.h>

#include <memory>
#include <string>

namespace hl::desktop {

struct BusAddresses {
    std::string system;   // DBUS_SYSTEM_BUS_ADDRESS as set, or ""
    std::string session;  // DBUS_SESSION_BUS_ADDRESS as set, or ""
};

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;

// A private connection, so closing it ends whatever the bus ties to it (a
// portal's inhibit). Throws std::runtime_error with GIO's text.
Connection connect_system_bus(const BusAddresses& buses);
Connection connect_session_bus(const BusAddresses& buses);

// GIO's message without the remote error's name in front; frees `error`.
std::string take_error_text(GError* error);

}  // namespace hl::desktop
