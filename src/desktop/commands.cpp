/*
 * Registers two handlers that turn command calls into calls on the sleep inhibitor and the
 * notifier, and the results into outcomes.
 */
#include "desktop/commands.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace hl::desktop {

using bridge::Args;
using bridge::Outcome;

void bind_commands(bridge::CommandTable& table, SleepInhibitor& keep_awake, Notifier& notifier) {
    table.bind("get_keep_awake_status", [&keep_awake](const Args&) {
        KeepAwakeStatus status = keep_awake.status();
        // The error key is present in every reply, null when there is nothing to report.
        nlohmann::json out{{"held", status.held}, {"error", nullptr}};
        if (status.error) out["error"] = *status.error;
        return Outcome::value(out);
    });
    table.bind("notify_desktop", [&notifier](const Args& a) {
        // An empty path passes and gives a notification with nothing to open; "/logs" passes too,
        // while "logs" throws before anything is shown.
        const std::string& open_path = a.text("openPath");
        // Only the page's own screens: the path is handed back to the page.
        if (!open_path.empty() && open_path.front() != '/')
            throw std::runtime_error("openPath must be one of the app's paths, starting with /: " + open_path);
        notifier.notify({a.text("title"), a.text("body"), open_path});
        return Outcome::null();
    });
}

}  // namespace hl::desktop
