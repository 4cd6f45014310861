/*
 * Puts an Alert into the words a person reads. The title and the body each test for the
 * "come_back" event first and treat any other event as a report of what was heard. The body adds
 * up counts, time span and kinds from the vocalization list and borrows the two time formatters.
 * Nothing is stored between calls, so the same alert gives the same texts each time.
 */
#include "alerts/alert_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hl::alerts {

// A negative offset reads as 0:00. Part seconds are cut off, not rounded: 761999 ms is 761 s,
// shown as "12:41", and 3600000 ms is "1:00:00".
std::string session_time(std::int64_t offset_ms) {
    const std::int64_t total = std::max<std::int64_t>(offset_ms, 0) / 1000;
    // long long rather than int64_t, because %lld needs exactly that type on every platform.
    const long long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    char out[32];
    if (hours > 0) std::snprintf(out, sizeof out, "%lld:%02lld:%02lld", hours, minutes, seconds);
    else std::snprintf(out, sizeof out, "%lld:%02lld", minutes, seconds);
    return out;
}

// Units that come to zero are left out, so 3605 gives "1 h 5 s". Zero or a negative length leaves
// no part at all and falls back to "0 s".
std::string plan_length(std::int64_t seconds) {
    const std::int64_t s = std::max<std::int64_t>(seconds, 0);
    std::string out;
    auto part = [&out](std::int64_t n, const char* unit) {
        if (n == 0) return;
        out += (out.empty() ? "" : " ") + std::to_string(n) + " " + unit;
    };
    part(s / 3600, "h");
    part(s / 60 % 60, "min");
    part(s % 60, "s");
    return out.empty() ? "0 s" : out;
}

namespace {

// An empty name gives npos as well, so it counts as unnamed just like one of blanks only.
bool unnamed(const Alert& a) { return a.dog.find_first_not_of(" \t") == std::string::npos; }

// An owner may let restlessness and door sounds count toward an episode;
// they arrive in the same list and must not be counted as the dog's voice.
bool vocal(const Vocalization& v) {
    return v.type == "bark" || v.type == "yip" || v.type == "howl" || v.type == "growl" || v.type == "whimper";
}

std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string alert_title(const Alert& a) {
    if (a.event == "come_back") return "Time to go back";
    const std::string dog = unnamed(a) ? std::string("Your dog") : a.dog;
    // any_of is false for an empty list, so that case is tested apart; without it an alert with no
    // list would read "may be in distress". One voice among other signs is enough.
    const bool heard = a.vocalizations.empty() || std::any_of(a.vocalizations.begin(), a.vocalizations.end(), vocal);
    return dog + (heard ? " is vocalizing" : " may be in distress");
}

std::string alert_body(const Alert& a) {
    if (a.event == "come_back") {
        const std::string so_far = a.episodes == 0   ? "calm so far"
                                   : a.episodes == 1 ? "1 episode"
                                                     : std::to_string(a.episodes) + " episodes";
        return "Time to go back to " + (unnamed(a) ? std::string("your dog") : a.dog) + ": " +
               plan_length(a.planned_seconds) + ", " + so_far;
    }
    const auto& list = a.vocalizations;
    const std::size_t count = list.size();
    // Never more than count, so the unsigned count - voices below cannot wrap. Two barks and one
    // other type give "2 vocalizations and 1 other sign".
    const auto voices = static_cast<std::size_t>(std::count_if(list.begin(), list.end(), vocal));
    std::string body;
    if (voices == count) body = counted(count, "vocalization", "vocalizations");
    else
        body = (voices ? counted(voices, "vocalization", "vocalizations") + " and " : std::string()) +
               counted(count - voices, "other sign", "other signs");
    if (count > 1) {
        // Searches by offset instead of taking front and back, so the span holds for an unsorted
        // list too. More than one entry means both iterators can be dereferenced.
        auto [first, last] = std::minmax_element(list.begin(), list.end(), [](const auto& x, const auto& y) {
            return x.offset_ms < y.offset_ms;
        });
        // Rounded to the nearest second, unlike session_time: a span of 39600 ms reads "40 s".
        const auto span_s = static_cast<long long>(std::llround(double(last->offset_ms - first->offset_ms) / 1000.0));
        body += " in " + std::to_string(span_s) + " s";
    }
    // Kinds in the order they were first heard, each once.
    std::vector<std::string> kinds;
    for (const auto& v : list)
        if (std::find(kinds.begin(), kinds.end(), v.type) == kinds.end()) kinds.push_back(v.type);
    if (!kinds.empty()) {
        body += " (";
        for (std::size_t i = 0; i < kinds.size(); ++i) body += (i ? ", " : "") + kinds[i];
        body += ")";
    }
    return body + ", " + session_time(a.offset_ms) + " into the session.";
}

}  // namespace hl::alerts
