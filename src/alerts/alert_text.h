#pragma once
// The words of an alert, the same on every channel: the title names the dog
// ("Rex is vocalizing"), the body says how many, over how long, which kinds
// and where in the session ("3 vocalizations in 40 s (bark, howl), 12:41 into
// the session."). A come-back alert: "Time to go back", and "Time to go back
// to Rex: 10 min, calm so far" (or "…: 10 min, 2 episodes").
#include <cstdint>
#include <string>

#include "alerts/alert.h"

namespace hl::alerts {

// A session offset as the report shows it: m:ss below an hour, else h:mm:ss.
std::string session_time(std::int64_t offset_ms);

// A planned length: "40 s", "4 min 30 s", "10 min", "1 h 5 min".
std::string plan_length(std::int64_t seconds);

std::string alert_title(const Alert&);
std::string alert_body(const Alert&);

// The test message each channel's "Send test alert" sends.
inline constexpr const char* kTestTitle = "HoundLog test alert";
inline constexpr const char* kTestBody = "Alerts about your dog will arrive like this.";

}  // namespace hl::alerts
