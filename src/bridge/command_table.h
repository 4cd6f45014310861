#pragma once
// The native core's commands: names, argument signatures and how they run.
// The table is fixed; each subsystem binds the bodies it owns at start-up.
// A declared command without a bound body answers like an unknown name.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/args.h"
#include "bridge/outcome.h"

namespace hl::bridge {

enum class Kind { Sync, Async };

// Where an async body runs: the task pool, or the lane of external tool runs,
// whose bodies hold their thread until a child process exits.
enum class Lane { Tasks, Tools };

// Sync bodies run on the main thread inside the dispatch. Async bodies run on
// a worker of the task pool and may block there (external tools, sockets).
using Body = std::function<Outcome(const Args&)>;

// What every failure of a command is about, for commands whose failures the
// page shows under one heading: the dispatcher's guard puts it before the
// failure's own text ("Failed to read clip PATH: No such file or directory
// (os error 2)"), so the body need not catch to say it. Worded from the
// decoded arguments; it must not throw.
using FailureHeading = std::function<std::string(const Args&)>;

struct CommandDeclaration {
    std::string_view name;
    Kind kind;
    std::vector<ArgDeclaration> args;
    Lane lane = Lane::Tasks;
};

// The declared commands, in table order.
const std::vector<CommandDeclaration>& declared_commands();

class CommandTable {
public:
    CommandTable();

    // Binds a body to a declared command. Throws std::logic_error for a name
    // that is not declared, so a typo fails at start-up, not at call time.
    void bind(std::string_view name, Body body, FailureHeading heading = nullptr);

    struct Entry {
        const CommandDeclaration* declaration;
        Body body;
        FailureHeading heading;
    };
    // Exact, case-sensitive lookup; null when undeclared or unbound.
    const Entry* find(std::string_view name) const;

private:
    std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace hl::bridge
