/*
 * Checks one session event given as JSON and turns it into the messages to publish. The event's
 * "kind" selects a branch, which names the members it needs; pick() checks them and copies only
 * those, so what else the event carries never reaches the broker. The branch then checks values
 * where the type alone is not enough and chooses topics and retained flags. Bad input comes back
 * as a refusal with its reason, before any message is made. Nothing is kept between calls.
 */
#include "mqtt/event_messages.h"

#include <algorithm>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>

namespace hl::mqtt {

namespace {

using Json = nlohmann::ordered_json;

// The OrNull kinds accept null as a value, but the member itself must still be present.
enum class Kind { Number, Integer, Boolean, Text, NumberOrNull, TextOrNull, TextList, Object };

// Number takes integers and fractions alike, while Integer refuses 3.0, which the parser stores as
// floating point. An empty array passes as TextList.
bool has_kind(const Json& value, Kind kind) {
    switch (kind) {
        case Kind::Number: return value.is_number();
        case Kind::Integer: return value.is_number_integer();
        case Kind::Boolean: return value.is_boolean();
        case Kind::Text: return value.is_string();
        case Kind::NumberOrNull: return value.is_null() || value.is_number();
        case Kind::TextOrNull: return value.is_null() || value.is_string();
        case Kind::TextList:
            return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); });
        case Kind::Object: return value.is_object();
    }
    // Each enumerator returns above; this answers for a value outside them.
    return false;
}

struct Member {
    const char* name;
    Kind kind;
};

// The members' values in the order given, or the first missing or ill-typed
// member's name.
struct Picked {
    // Complete only while refused is empty; after a refusal it holds just the members that came
    // before the one at fault.
    Json object = Json::object();
    std::string refused;
};

// Stops at the first member at fault. The JSON type keeps insertion order, so the payload lists
// its members in the order the caller names them, not the order the event had.
Picked pick(const Json& event, std::initializer_list<Member> members) {
    Picked picked;
    for (const Member& m : members) {
        auto it = event.find(m.name);
        if (it == event.end() || !has_kind(*it, m.kind)) {
            picked.refused = std::string("missing or invalid `") + m.name + "`";
            return picked;
        }
        picked.object[m.name] = *it;
    }
    return picked;
}

// For the plain ON/OFF topics: retained, so a subscriber that arrives later learns the current
// state.
Message state(const std::string& topic, const char* payload) { return Message{topic, payload, true}; }

std::string compact(const Json& j) { return j.dump(); }

}  // namespace

// The views point at string literals and the vector is static, so the reference and its elements
// stay valid for the whole run.
const std::vector<std::string_view>& vocalization_types() {
    static const std::vector<std::string_view> types{"bark", "yip", "howl", "growl", "whimper"};
    return types;
}

base::Parsed<std::vector<Message>> messages_for_event(std::string_view event_json, const Topics& topics) {
    using Result = base::Parsed<std::vector<Message>>;
    // With exceptions off, text that does not parse yields a discarded value, which the next line
    // turns into a refusal.
    const Json event = Json::parse(event_json, nullptr, /*allow_exceptions=*/false);
    if (event.is_discarded() || !event.is_object()) return Result::refused("the event is not a JSON object");
    auto kind_it = event.find("kind");
    if (kind_it == event.end() || !kind_it->is_string()) return Result::refused("missing or invalid `kind`");
    const std::string kind = kind_it->get<std::string>();

    if (kind == "session") {
        // sessionId is checked here but not published; the session topic carries only ON or OFF.
        Picked p = pick(event, {{"running", Kind::Boolean}, {"sessionId", Kind::NumberOrNull}});
        if (!p.refused.empty()) return Result::refused(p.refused);
        const bool running = p.object["running"].get<bool>();
        std::vector<Message> out{state(topics.session, running ? "ON" : "OFF")};
        // A session that finishes ends whatever episode it was in.
        if (!running) out.push_back(state(topics.distress, "OFF"));
        return Result::ok(std::move(out));
    }
    if (kind == "stats") {
        Picked p = pick(event, {{"elapsed", Kind::Number},
                                {"vocalizations", Kind::Integer},
                                {"rate", Kind::Number},
                                {"quietStreak", Kind::Number}});
        if (!p.refused.empty()) return Result::refused(p.refused);
        // Not retained, so RetainedState::keep passes it over and it is not sent again after a
        // reconnect; the next stats event brings the totals back.
        return Result::ok({Message{topics.stats, compact(p.object), false}});
    }
    if (kind == "vocalization") {
        Picked p = pick(event, {{"sessionId", Kind::Integer},
                                {"type", Kind::Text},
                                {"confidence", Kind::Number},
                                {"offsetMs", Kind::Number}});
        if (!p.refused.empty()) return Result::refused(p.refused);
        const std::string type = p.object["type"].get<std::string>();
        const auto& types = vocalization_types();
        // pick() has only established that the type is text; the value must also be one the
        // discovery config lists under event_types.
        if (std::find(types.begin(), types.end(), type) == types.end())
            return Result::refused("unknown vocalization type `" + type + "`");
        // Home Assistant's event entity reads the type from `event_type` and
        // keeps the other members as the event's attributes.
        p.object["event_type"] = type;
        // The payload carries the type twice, as "type" and, added last, as "event_type".
        return Result::ok({Message{topics.vocalization, compact(p.object), false}});
    }
    if (kind == "episode") {
        Picked p = pick(event, {{"sessionId", Kind::Integer},
                                {"phase", Kind::Text},
                                {"index", Kind::Integer},
                                {"startMs", Kind::Number},
                                {"endMs", Kind::NumberOrNull},
                                {"count", Kind::Integer},
                                {"types", Kind::TextList}});
        if (!p.refused.empty()) return Result::refused(p.refused);
        const std::string phase = p.object["phase"].get<std::string>();
        if (phase != "start" && phase != "end") return Result::refused("missing or invalid `phase`");
        // The episode goes first, so the details that Distress shows as attributes are sent ahead
        // of its change of state. The episode itself is not retained, the ON or OFF is.
        return Result::ok({Message{topics.episode, compact(p.object), false},
                           state(topics.distress, phase == "start" ? "ON" : "OFF")});
    }
    if (kind == "last_report") {
        Picked p = pick(event, {{"sessionId", Kind::Integer},
                                {"calmScore", Kind::NumberOrNull},
                                {"grade", Kind::TextOrNull},
                                {"counts", Kind::Object},
                                {"durationSeconds", Kind::Number}});
        if (!p.refused.empty()) return Result::refused(p.refused);
        // Retained, unlike stats: the last score and grade stay available after the session, also
        // to a subscriber that comes later.
        return Result::ok({Message{topics.last_report, compact(p.object), true}});
    }
    return Result::refused("unknown kind `" + kind + "`");
}

}  // namespace hl::mqtt
