/*
 * Takes a bridge call from its text to its answer. The text is parsed and split into name and
 * arguments, the name's prefix picks the plugin or the command route, and that route checks the
 * arguments and packs them with the body into a closure. run() then executes the closure in place
 * or on an executor, in both cases through guarded(), which turns exceptions into failures.
 * Refusals made before run() go straight to done. Parsed elements live in parser_ and are good
 * only until its next parse.
 */
#include "bridge/dispatcher.h"

#include <memory>

namespace hl::bridge {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}  // namespace

Outcome guarded(const std::function<Outcome()>& work, const std::function<std::string()>& heading) {
    // A body that throws must still answer the page, and must not take the
    // process down with it.
    std::string text;
    try {
        return work();
    } catch (const CommandError& e) {
        // This handler must stay ahead of the std::exception one: CommandError derives from it,
        // and what() would cut the text at a NUL.
        text = e.text();
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "command failed with an unknown error";
    }
    // The heading is worded only after a failure and outside the try block, so an exception from
    // it would escape to the caller.
    return Outcome::failure(heading ? heading() + ": " + text : std::move(text));
}

Dispatcher::Dispatcher(const CommandTable& commands, const PluginRegistry& plugins, const Acl& acl,
                       Executors executors)
    : commands_(commands), plugins_(plugins), acl_(acl), executors_(std::move(executors)) {}

void Dispatcher::dispatch(std::string_view request, Done done) {
    simdjson::dom::element root;
    if (auto err = parser_.parse(request.data(), request.size()).get(root)) {
        done(Outcome::failure(std::string("invalid bridge call: ") + simdjson::error_message(err)));
        return;
    }
    std::string_view name;
    simdjson::dom::element args;
    // A missing "cmd" and one that is not a string both give a nonzero error code, so one test
    // refuses both.
    if (root.type() != simdjson::dom::element_type::OBJECT || root["cmd"].get_string().get(name)) {
        done(Outcome::failure("invalid bridge call: expected {\"cmd\": name, \"args\": {...}}"));
        return;
    }
    if (root["args"].get(args)) {
        // A call without arguments is a call with an empty argument object.
        if (auto err = parser_.parse(std::string_view("{}")).get(args)) {
            done(Outcome::failure(simdjson::error_message(err)));
            return;
        }
        std::string name_copy(name);  // the reparse invalidated `name`
        dispatch(name_copy, args, std::move(done));
        return;
    }
    dispatch(name, args, std::move(done));
}

void Dispatcher::dispatch(std::string_view name, simdjson::dom::element args, Done done) {
    if (name.substr(0, kPluginPrefix.size()) == kPluginPrefix) {
        dispatch_plugin(name, args, std::move(done));
        return;
    }
    const auto* entry = commands_.find(name);
    if (!entry) {
        done(Outcome::failure("Command " + std::string(name) + " not found"));
        return;
    }
    simdjson::dom::object object;
    // Arguments given as null, a number or an array end here; [1] is reported as "sequence", the
    // others as "value".
    if (args.get_object().get(object)) {
        done(Outcome::failure("invalid args for command `" + std::string(name) +
                              "`: invalid type: " + (args.is_array() ? "sequence" : "value") + ", expected a map"));
        return;
    }
    auto decoded = decode_args(name, entry->declaration->args, object);
    if (!decoded) {
        done(Outcome::failure(decoded.reason()));
        return;
    }
    // Body and heading read the same decoded arguments, and the shared pointer keeps them alive
    // until both closures are gone. It also keeps the closures cheap to copy, as std::function
    // requires a copyable target.
    auto shared = std::make_shared<Args>(std::move(decoded.value()));
    std::function<std::string()> heading;
    if (entry->heading) heading = [heading = entry->heading, shared] { return heading(*shared); };
    run(entry->declaration->kind, entry->declaration->lane, [body = entry->body, shared] { return body(*shared); },
        std::move(done), std::move(heading));
}

void Dispatcher::dispatch_plugin(std::string_view name, simdjson::dom::element args, Done done) {
    std::string_view rest = name.substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    std::string_view service = bar == std::string_view::npos ? rest : rest.substr(0, bar);
    std::string_view command = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    // "plugin:channel|fetch" splits at the bar into "channel" and "fetch". A name without a bar is
    // refused here too. The ACL is asked before the registry, so a command that is not allowed
    // gets the same answer whether or not it is registered.
    if (bar == std::string_view::npos || !acl_.allows(service, command)) {
        done(Outcome::failure("Command " + std::string(name) + " not allowed by ACL"));
        return;
    }
    const auto* entry = plugins_.find(service, command);
    if (!entry) {
        done(Outcome::failure("Command " + std::string(name) + " not found"));
        return;
    }
    // The body may run on a worker after a later call has reused parser_, so the arguments are
    // copied into a document of their own.
    auto json_args = std::make_shared<nlohmann::json>(to_json(args));
    // As for declared commands: a call that does not fit never reaches the body.
    if (auto refusal = refuse_plugin_args(*json_args, entry->args)) {
        done(Outcome::failure(std::move(*refusal)));
        return;
    }
    run(entry->kind, Lane::Tasks, [body = entry->body, json_args] { return body(*json_args); }, std::move(done), nullptr);
}

void Dispatcher::run(Kind kind, Lane lane, std::function<Outcome()> work, Done done,
                     std::function<std::string()> heading) {
    if (kind == Kind::Sync) {
        // A sync call is answered before dispatch() returns, so done must cope with being called
        // from inside it.
        done(guarded(work, heading));
        return;
    }
    // Tool runs fall back to the ordinary workers when no run_tool was supplied.
    const auto& executor = lane == Lane::Tools && executors_.run_tool ? executors_.run_tool : executors_.run_on_worker;
    // The task takes its own copy of run_on_main and captures no `this`, so once queued it does
    // not touch the dispatcher.
    executor([work = std::move(work), heading = std::move(heading), done = std::move(done),
              to_main = executors_.run_on_main]() mutable {
        // The body runs here on the worker, and only the finished outcome travels to the main
        // thread. Holding it by shared pointer lets the inner lambda, which is not mutable, move
        // the text out instead of copying it.
        auto outcome = std::make_shared<Outcome>(guarded(work, heading));
        to_main([done = std::move(done), outcome] { done(std::move(*outcome)); });
    });
}

nlohmann::json to_json(simdjson::dom::element e) {
    using simdjson::dom::element_type;
    switch (e.type()) {
        case element_type::OBJECT: {
            nlohmann::json obj = nlohmann::json::object();
            // When a key occurs twice in an object, the later value replaces the earlier one.
            for (auto field : simdjson::dom::object(e)) obj[std::string(field.key)] = to_json(field.value);
            return obj;
        }
        case element_type::ARRAY: {
            nlohmann::json arr = nlohmann::json::array();
            for (auto item : simdjson::dom::array(e)) arr.push_back(to_json(item));
            return arr;
        }
        case element_type::STRING: return std::string(std::string_view(e.get_string()));
        case element_type::INT64: return int64_t(e.get_int64());
        // simdjson reports an integer as UINT64 only when it is too large for int64_t, so
        // 9223372036854775808 keeps its exact value here.
        case element_type::UINT64: return uint64_t(e.get_uint64());
        case element_type::DOUBLE: return double(e.get_double());
        case element_type::BOOL: return bool(e.get_bool());
        case element_type::NULL_VALUE: return nullptr;
        default: return nullptr;
    }
}

}  // namespace hl::bridge
