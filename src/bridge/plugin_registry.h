#pragma once
// Platform services reached from the page as "plugin:<service>|<command>".
// Unlike the command table their arguments are free-form JSON objects.
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/command_table.h"
#include "bridge/outcome.h"
#include "bridge/plugin_args.h"

namespace hl::bridge {

using PluginBody = std::function<Outcome(const nlohmann::json& args)>;

class PluginRegistry {
public:
    // `args`: what the body reads, checked before it runs.
    void add(std::string_view service, std::string_view command, Kind kind, PluginArgs args, PluginBody body);
    // A command that reads no arguments.
    void add(std::string_view service, std::string_view command, Kind kind, PluginBody body) {
        add(service, command, kind, {}, std::move(body));
    }

    struct Entry {
        Kind kind;
        PluginArgs args;
        PluginBody body;
    };
    const Entry* find(std::string_view service, std::string_view command) const;

private:
    std::map<std::string, Entry, std::less<>> entries_;  // "service|command"
};

// Which platform commands the page may call at all; everything else is
// refused before any service sees it.
class Acl {
public:
    Acl& allow(std::string_view service, std::initializer_list<std::string_view> commands);
    bool allows(std::string_view service, std::string_view command) const;

private:
    std::map<std::string, std::map<std::string, bool, std::less<>>, std::less<>> allowed_;
};

}  // namespace hl::bridge
