#pragma once
// Routes one bridge call: "plugin:<service>|<command>" names go through the
// ACL to the platform services, every other name to the command table.
//
// Threading contract: dispatch() is called on the main thread and `done` is
// always invoked on the main thread, whether the command ran inline (sync) or
// on a worker (async). Callers that answer a webview rely on this.
#include <simdjson.h>

#include <functional>
#include <string>
#include <string_view>

#include "bridge/command_table.h"
#include "bridge/outcome.h"
#include "bridge/plugin_registry.h"

namespace hl::bridge {

using Task = std::function<void()>;

struct Executors {
    std::function<void(Task)> run_on_worker;  // blocking work allowed
    std::function<void(Task)> run_on_main;    // the main loop
    // External tool runs; when unset they share run_on_worker.
    std::function<void(Task)> run_tool = nullptr;
};

// The one place a command's failure becomes its answer: a body throws
// std::runtime_error with the text the user sees, and this turns it (or any
// exception) into the failure the page receives, after "HEADING: " when the
// command has a heading. Bodies never catch to answer; every call runs
// through here.
Outcome guarded(const std::function<Outcome()>& work, const std::function<std::string()>& heading = nullptr);

class Dispatcher {
public:
    Dispatcher(const CommandTable& commands, const PluginRegistry& plugins, const Acl& acl, Executors executors);

    using Done = std::function<void(Outcome)>;

    // `request` is the whole call text {"cmd":NAME,"args":{...}}.
    void dispatch(std::string_view request, Done done);

    // For callers that already split name and arguments.
    void dispatch(std::string_view name, simdjson::dom::element args, Done done);

private:
    void dispatch_plugin(std::string_view name, simdjson::dom::element args, Done done);
    void run(Kind kind, Lane lane, std::function<Outcome()> work, Done done, std::function<std::string()> heading);

    const CommandTable& commands_;
    const PluginRegistry& plugins_;
    const Acl& acl_;
    Executors executors_;
    simdjson::dom::parser parser_;  // main thread only
};

// simdjson value to an owned JSON document, for services with free-form args.
nlohmann::json to_json(simdjson::dom::element e);

}  // namespace hl::bridge
