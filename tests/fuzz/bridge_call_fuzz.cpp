// The bridge's call decoding: any text posted by a page, through the real
// dispatcher and command table, with bodies that read every declared argument.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/dispatcher.h"

namespace {

using namespace hl::bridge;

// The tables are declared before the dispatcher because members are built in that order and it
// takes them in its initializer. Both executors run a task inside the call that posts it, so no
// thread is needed.
struct Bridge {
    CommandTable commands;
    PluginRegistry plugins;
    Acl acl;
    Dispatcher dispatcher{commands, plugins, acl, Executors{[](Task t) { t(); }, [](Task t) { t(); }}};

    Bridge() {
        acl.allow("sql", {"select"});
        plugins.add("sql", "select", Kind::Async, [](const nlohmann::json& args) {
            // Arguments may hold invalid UTF-8, on which a default dump throws; replace writes
            // U+FFFD instead.
            return Outcome::value(args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        });
        for (const auto& declared : declared_commands()) {
            // The body keeps a reference to its declaration, so what declared_commands() hands out
            // has to outlive the bridge.
            commands.bind(declared.name, [&declared](const Args& a) {
                std::size_t seen = 0;
                for (const auto& arg : declared.args) {
                    switch (arg.type) {
                        case ArgType::Text: seen += a.text(arg.name).size(); break;
                        // Masking leaves 0 or 1, so a negative value adds no huge number to the
                        // sum: -3 adds 1.
                        case ArgType::Integer: seen += static_cast<std::size_t>(a.integer(arg.name) & 1); break;
                        case ArgType::Number: seen += a.number(arg.name) > 0; break;
                        case ArgType::U16: seen += a.u16(arg.name); break;
                        case ArgType::Boolean: seen += a.boolean(arg.name); break;
                        case ArgType::Bytes: seen += a.bytes(arg.name).size(); break;
                        case ArgType::TextList: seen += a.texts(arg.name).size(); break;
                        case ArgType::Object: seen += a.object_json(arg.name).size(); break;
                    }
                }
                return Outcome::value(seen);
            });
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and reused for later ones, so the tables are filled once.
    static Bridge bridge;
    // The reply is encoded too, so envelope() also runs on what each input produced.
    bridge.dispatcher.dispatch(std::string_view(reinterpret_cast<const char*>(data), size),
                               [](Outcome outcome) { (void)outcome.envelope(); });
    return 0;
}
