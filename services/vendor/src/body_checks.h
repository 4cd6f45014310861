#pragma once
// The two bodies the application posts, checked against their documented
// shapes before anything is stored. Pure: no I/O.
#include <optional>
#include <string>
#include <string_view>

namespace vendor {

// Longest texts accepted, in characters (code points). The application cuts
// crash messages and stacks at 500 and 2000; the rest are generous caps.
inline constexpr std::size_t kShortTextMax = 64;
inline constexpr std::size_t kCrashErrorMax = 500;
inline constexpr std::size_t kCrashStackMax = 2000;
inline constexpr std::size_t kDescriptionMax = 20000;
inline constexpr std::size_t kEmailMax = 254;

struct TelemetryReport {
    std::string event;  // "launch" or "crash"
    std::string app_version;
    std::string os;
    std::string arch;
    std::optional<std::string> error;  // crash only
    std::optional<std::string> stack;  // crash only, when the page had one
};

struct FeedbackEntry {
    std::string category;  // "bug", "feature" or "general"
    std::string description;
    std::optional<std::string> email;
    std::string version;
    std::string os;
};

template <typename T>
struct Checked {
    std::optional<T> value;
    std::string refusal;  // why the body was refused when there is no value
};

Checked<TelemetryReport> check_telemetry(std::string_view body);
Checked<FeedbackEntry> check_feedback(std::string_view body);

// Number of code points in valid UTF-8 text.
std::size_t character_count(std::string_view utf8);

}  // namespace vendor
