#pragma once
// What each of the page's live session events (ui/src/platform/alerts.ts,
// SessionEvent) becomes on the broker. Pure: the link decides when to send.
#include <string_view>
#include <vector>

#include "base/parsed.h"
#include "mqtt/message.h"
#include "mqtt/topics.h"

namespace hl::mqtt {

// The messages for one event, routed by its "kind":
//   session      -> session ON/OFF (retained); a finished session also ends distress
//   stats        -> stats {elapsed, vocalizations, rate, quietStreak}
//   vocalization -> vocalization {sessionId, type, confidence, offsetMs, event_type}
//   episode      -> episode {sessionId, phase, index, startMs, endMs, count, types}
//                   and distress ON at its start, OFF at its end (retained)
//   last_report  -> last_report {sessionId, calmScore, grade, counts, durationSeconds} (retained)
// Refused, with the member at fault: text that is not a JSON object, an
// unknown kind, a member missing or of the wrong type, a vocalization type
// outside bark/yip/howl/growl/whimper.
base::Parsed<std::vector<Message>> messages_for_event(std::string_view event_json, const Topics& topics);

// The five vocalization types, as the page names them and Home Assistant's
// event entity lists them.
const std::vector<std::string_view>& vocalization_types();

}  // namespace hl::mqtt
