#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/startup_trace.h"
#include "platform/services.h"

namespace hl::platform {

using bridge::Outcome;
using nlohmann::json;

namespace {

// More marks than the page ever sends; the bound keeps one call's output small.
constexpr std::size_t kMaxMarks = 32;

}  // namespace

void register_startup_report(bridge::PluginRegistry& r) {
    // The page's own start-up moments, as wall-clock milliseconds. They go to
    // standard error only while start-up tracing is on; otherwise the call
    // checks its arguments and does nothing.
    r.add("startup", "report", bridge::Kind::Sync, {{"marks", bridge::PluginArgType::Object}}, [](const json& args) {
        const auto it = args.find("marks");
        if (it->size() > kMaxMarks) throw std::runtime_error("invalid `marks`: at most 32 marks");
        for (const auto& [name, value] : it->items()) {
            if (!base::valid_mark_name(name)) throw std::runtime_error("invalid `marks`: a name is not a mark name");
            if (!value.is_number() || !std::isfinite(value.get<double>()))
                throw std::runtime_error("invalid `marks`: `" + name + "` is not a number");
        }
        // In time order: a reader may stop at the last moment of start-up.
        std::vector<std::pair<double, std::string>> marks;
        for (const auto& [name, value] : it->items()) marks.emplace_back(value.get<double>(), name);
        std::sort(marks.begin(), marks.end());
        for (const auto& [ms, name] : marks) base::startup_mark_at(name, ms);
        return Outcome::null();
    });
}

}  // namespace hl::platform
