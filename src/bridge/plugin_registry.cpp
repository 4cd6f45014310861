/*
 * Stores the platform commands and, separately, the list of those the page may call. Registering a
 * command does not allow it, and allowing one does not register it; a call needs both.
 */
#include "bridge/plugin_registry.h"

namespace hl::bridge {

void PluginRegistry::add(std::string_view service, std::string_view command, Kind kind, PluginArgs args,
                         PluginBody body) {
    // Adding the same service and command again replaces the earlier entry.
    entries_[std::string(service) + "|" + std::string(command)] = Entry{kind, std::move(args), std::move(body)};
}

const PluginRegistry::Entry* PluginRegistry::find(std::string_view service, std::string_view command) const {
    auto it = entries_.find(std::string(service) + "|" + std::string(command));
    return it == entries_.end() ? nullptr : &it->second;
}

Acl& Acl::allow(std::string_view service, std::initializer_list<std::string_view> commands) {
    auto& set = allowed_[std::string(service)];
    // Repeated calls for one service add to its set. Only the presence of a key counts; the stored
    // bool is never read.
    for (auto c : commands) set[std::string(c)] = true;
    return *this;
}

bool Acl::allows(std::string_view service, std::string_view command) const {
    auto s = allowed_.find(service);
    return s != allowed_.end() && s->second.find(command) != s->second.end();
}

}  // namespace hl::bridge
