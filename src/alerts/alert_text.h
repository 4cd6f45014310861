#pragma once
// The words of an alert, the same on every channel: the title names the dog
// ("Rex is vocalizing"), the body says how many, over how long, which kinds
// and where in the session ("3 vocalizations in 40 s (bark, howl), 12:41 into
// the session.").
#include <cstdint>
#include <string>

#include "alerts/alert.h"

namespace hl::alerts {

// A session offset as the report shows it: m:ss below an hour, else h:mm:ss.
std::string session_time(std::int64_t offset_ms);

std::string alert_title(const Alert&);
std::string alert_body(const Alert&);

// The test message each channel's "Send test alert" sends.
inline constexpr const char* kTestTitle = "HoundLog test alert";
inline constexpr const char* kTestBody = "Alerts about your dog will arrive like this.";

}  // namespace hl::alerts
