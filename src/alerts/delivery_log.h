#pragma once
// The recent deliveries, newest first, as Settings lists them: kept in memory
// and in D/alert_deliveries.json, so the last outcome of each channel is still
// there after a restart. Bounded; the oldest fall off. Safe from any thread.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "alerts/delivery.h"

namespace hl::alerts {

inline constexpr std::string_view kDeliveriesFile = "alert_deliveries.json";
inline constexpr std::size_t kDeliveriesKept = 50;

class DeliveryLog {
public:
    // `on_record` hears of every delivery once it is listed (tests wait on it).
    explicit DeliveryLog(const std::filesystem::path& data_dir, std::function<void(const Delivery&)> on_record = {});

    void record(const Delivery&);
    std::vector<Delivery> recent();

private:
    void load_once();  // under mutex_

    std::filesystem::path file_;
    std::function<void(const Delivery&)> on_record_;
    std::mutex mutex_;
    bool loaded_ = false;
    bool write_failed_ = false;  // said once, not at every delivery
    std::vector<Delivery> recent_;
};

}  // namespace hl::alerts
