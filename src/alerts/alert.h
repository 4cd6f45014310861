#pragma once
// The alert the page asks the core to send through every channel that is on:
// an episode's start (or, with the optional rule, the first detection), the
// dog, the session and the vocalizations that made it, and the camera's
// picture when there is one; or the planned absence's end ("come_back"),
// with the plan and the episodes so far. The webhook posts it in this shape.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/parsed.h"

namespace hl::alerts {

struct Vocalization {
    std::string type;
    std::int64_t offset_ms = 0;
    double confidence = 0;
};

struct Alert {
    std::string event;  // "episode", "first_detection" or "come_back"
    std::string dog;
    std::int64_t session_id = 0;
    std::string session_started_at;  // ISO 8601
    std::int64_t offset_ms = 0;      // the episode's (or detection's) start in the session
    std::vector<Vocalization> vocalizations;
    std::optional<std::string> snapshot_jpeg;  // the picture's bytes, decoded
    // A come-back alert's: the planned absence and the distress episodes that started in it.
    std::int64_t planned_seconds = 0;
    std::int64_t episodes = 0;
};

// The largest camera picture an alert carries.
inline constexpr std::size_t kMaxSnapshotBytes = 200 * 1024;

// Reads the page's AlertPayload; a refusal names the member ("alert.event: …").
base::Parsed<Alert> read_alert(std::string_view json_text);

// The alert in the webhook's shape: {"event","dog","sessionId","sessionStartedAt",
// "offsetMs","vocalizations":[{"type","offsetMs","confidence"}],"snapshotJpegBase64"},
// and a come-back alert's "plannedSeconds" and "episodes" after them.
nlohmann::ordered_json alert_json(const Alert&);

}  // namespace hl::alerts
