#pragma once
// Desktop notifications through the freedesktop notification service on the
// session bus. A notification may name a page path; clicking it (its default
// action) hands that path on, so the page opens what it is about.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "desktop/bus.h"

namespace hl::desktop {

struct Notification {
    std::string title;
    std::string body;
    std::string open_path;  // "" when clicking opens nothing
};

class Notifier {
public:
    // `opened` runs on the main loop with a clicked notification's path.
    Notifier(BusAddresses buses, std::function<void(const std::string& open_path)> opened);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Sends it; answers the service's id. Throws std::runtime_error when no
    // bus or service takes it.
    std::uint32_t notify(const Notification& notification);

private:
    GDBusConnection* bus_locked();
    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                          GVariant* parameters, gpointer self);

    const BusAddresses buses_;
    const std::function<void(const std::string&)> opened_;
    std::mutex mutex_;
    Connection bus_;
    guint subscription_ = 0;
    // The paths of notifications still on screen, by the service's id.
    std::map<std::uint32_t, std::string> open_paths_;
};

}  // namespace hl::desktop
