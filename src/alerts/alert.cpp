/*
 * Turns the page's alert JSON into an Alert and an Alert back into JSON. On the way in, the text
 * is parsed, then read() checks and copies one member after another through small helpers; the
 * first bad member throws a Refused, which read_alert() turns into a refused result, so no
 * exception type of this code reaches the caller. On the way out, alert_json() checks nothing and
 * relies on the Alert being filled properly. Nothing is shared between calls.
 */
#include "alerts/alert.h"

#include <cmath>

#include "base/base64.h"

namespace hl::alerts {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Carries the reason from any depth of the reading up to read_alert(). It does not derive from
// std::exception, so only a handler that names it, or a catch-all, stops it.
struct Refused {
    std::string reason;
};

// The field is the full path, so a bad type in the third vocalization reads
// "alert.vocalizations[2].type: must be a text". Being noreturn, it lets callers go on as if their
// check had held.
[[noreturn]] void refuse(const std::string& field, const std::string& rule) { throw Refused{"alert." + field + ": " + rule}; }

// `name` is the key to look up, `field` the path for the message. A member that is present but
// null is returned and left to the caller's type check. The reference points into `object`.
const json& member(const json& object, const char* name, const std::string& field) {
    auto it = object.find(name);
    if (it == object.end()) refuse(field, "missing");
    return *it;
}

std::string text(const json& object, const char* name, const std::string& field) {
    const json& v = member(object, name, field);
    if (!v.is_string()) refuse(field, "must be a text");
    return v.get<std::string>();
}

double number(const json& object, const char* name, const std::string& field) {
    const json& v = member(object, name, field);
    if (!v.is_number() || !std::isfinite(v.get<double>())) refuse(field, "must be a number");
    return v.get<double>();
}

// Offsets come from the page's audio clock, in fractions of a millisecond.
std::int64_t offset(const json& object, const char* name, const std::string& field) {
    const double ms = number(object, name, field);
    // Checked before rounding, because llround has no defined result for values beyond its type.
    // 1e15 fits the integer and is still exact in a double. 1234.6 becomes 1235.
    if (ms < 0 || ms > 1e15) refuse(field, "must be a number of milliseconds from 0");
    return static_cast<std::int64_t>(std::llround(ms));
}

// Members are checked in the order written here, so that order decides which of several mistakes
// is reported. Members it does not know are ignored.
Alert read(const json& root) {
    if (!root.is_object()) throw Refused{"the alert must be an object"};
    Alert a;
    a.event = text(root, "event", "event");
    if (a.event != "episode" && a.event != "first_detection" && a.event != "come_back")
        refuse("event", "must be \"episode\", \"first_detection\" or \"come_back\"");
    a.dog = text(root, "dog", "dog");
    const json& id = member(root, "sessionId", "sessionId");
    // 5 passes but 5.0 does not, since the parser keeps it as a floating-point number.
    if (!id.is_number_integer()) refuse("sessionId", "must be a whole number");
    a.session_id = id.get<std::int64_t>();
    a.session_started_at = text(root, "sessionStartedAt", "sessionStartedAt");
    a.offset_ms = offset(root, "offsetMs", "offsetMs");
    const json& list = member(root, "vocalizations", "vocalizations");
    if (!list.is_array()) refuse("vocalizations", "must be a list");
    // An empty list is accepted. Indexes in messages start at 0.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string at = "vocalizations[" + std::to_string(i) + "]";
        const json& v = list[i];
        if (!v.is_object()) refuse(at, "must be an object");
        Vocalization voc;
        voc.type = text(v, "type", at + ".type");
        voc.offset_ms = offset(v, "offsetMs", at + ".offsetMs");
        voc.confidence = number(v, "confidence", at + ".confidence");
        a.vocalizations.push_back(std::move(voc));
    }
    auto snapshot = root.find("snapshotJpegBase64");
    // A missing member and a null mean the same: no picture, and the optional stays empty.
    if (snapshot != root.end() && !snapshot->is_null()) {
        if (!snapshot->is_string()) refuse("snapshotJpegBase64", "must be Base64 text or null");
        std::string bytes;
        if (!base::base64_decode(snapshot->get<std::string>(), bytes))
            refuse("snapshotJpegBase64", "is not Base64");
        // The limit applies to the decoded bytes: 204,800 of them take 273,068 characters of
        // Base64.
        if (bytes.size() > kMaxSnapshotBytes)
            refuse("snapshotJpegBase64", "the picture is " + std::to_string(bytes.size()) + " bytes; at most " +
                                             std::to_string(kMaxSnapshotBytes) + " are sent");
        a.snapshot_jpeg = std::move(bytes);
    }
    // Only this event needs the plan and the count. For the others both members are ignored, even
    // if present, and the fields stay 0.
    if (a.event == "come_back") {
        const json& planned = member(root, "plannedSeconds", "plannedSeconds");
        if (!planned.is_number_integer() || planned.get<std::int64_t>() < 30 || planned.get<std::int64_t>() > 8 * 3600)
            refuse("plannedSeconds", "must be a whole number of seconds from 30 to 28800");
        a.planned_seconds = planned.get<std::int64_t>();
        const json& episodes = member(root, "episodes", "episodes");
        if (!episodes.is_number_integer() || episodes.get<std::int64_t>() < 0)
            refuse("episodes", "must be a whole number from 0");
        a.episodes = episodes.get<std::int64_t>();
    }
    return a;
}

}  // namespace

base::Parsed<Alert> read_alert(std::string_view json_text) {
    json root;
    // Parsing has its own try, so broken JSON gets a fixed sentence, while a refused member below
    // keeps its own reason.
    try {
        root = json::parse(json_text);
    } catch (const json::exception&) {
        return base::Parsed<Alert>::refused("the alert is not valid JSON");
    }
    try {
        return base::Parsed<Alert>::ok(read(root));
    } catch (const Refused& r) {
        return base::Parsed<Alert>::refused(r.reason);
    }
}

ordered_json alert_json(const Alert& a) {
    ordered_json vocalizations = ordered_json::array();
    for (const auto& v : a.vocalizations)
        vocalizations.push_back({{"type", v.type}, {"offsetMs", v.offset_ms}, {"confidence", v.confidence}});
    // ordered_json keeps the order of insertion, so the order of these lines is the order in the
    // output.
    ordered_json out;
    out["event"] = a.event;
    out["dog"] = a.dog;
    out["sessionId"] = a.session_id;
    out["sessionStartedAt"] = a.session_started_at;
    out["offsetMs"] = a.offset_ms;
    out["vocalizations"] = std::move(vocalizations);
    // Without a picture the member is still written, as null.
    out["snapshotJpegBase64"] = a.snapshot_jpeg ? ordered_json(base::base64_encode(*a.snapshot_jpeg)) : ordered_json();
    if (a.event == "come_back") {
        out["plannedSeconds"] = a.planned_seconds;
        out["episodes"] = a.episodes;
    }
    return out;
}

}  // namespace hl::alerts
