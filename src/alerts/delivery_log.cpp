/*
 * Holds the recent deliveries in memory and rewrites the whole file at each record. The file is
 * read at the first record or recent call, not at construction. One mutex covers the list, the
 * flags and the file, while the callback runs outside it.
 */
#include "alerts/delivery_log.h"

#include <iostream>

#include "base/file_io.h"

namespace hl::alerts {

DeliveryLog::DeliveryLog(const std::filesystem::path& data_dir, std::function<void(const Delivery&)> on_record)
    : file_(data_dir / kDeliveriesFile), on_record_(std::move(on_record)) {}

void DeliveryLog::load_once() {
    if (loaded_) return;
    // Set before reading, so a file that fails to load is reported once and not tried again.
    loaded_ = true;
    std::error_code ec;
    // With an error_code, a failed check does not throw and counts as no file.
    if (!std::filesystem::exists(file_, ec)) return;
    // A list that cannot be read is only history: start a new one.
    try {
        const auto list = nlohmann::json::parse(base::read_file(file_));
        // Items that read_delivery rejects are skipped. The file is newest first, so what goes
        // beyond the limit is the oldest.
        for (const auto& item : list)
            if (auto d = read_delivery(item); d && recent_.size() < kDeliveriesKept) recent_.push_back(*d);
    } catch (const std::exception& e) {
        std::cerr << ("houndlog: ignoring the alert deliveries in " + file_.string() + ": " + e.what() + "\n");
    }
}

void DeliveryLog::record(const Delivery& d) {
    {
        std::lock_guard lock(mutex_);
        // Has to come before the insert: the write below replaces the file, and an unloaded
        // history would be lost.
        load_once();
        recent_.insert(recent_.begin(), d);
        if (recent_.size() > kDeliveriesKept) recent_.resize(kDeliveriesKept);
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& item : recent_) list.push_back(delivery_json(item));
        try {
            // A failed write leaves the list in memory, so the next successful one also saves the
            // deliveries missed.
            base::replace_file(file_, list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", 0644);
            // Lets a later run of failures be reported again.
            write_failed_ = false;
        } catch (const std::exception& e) {
            if (!write_failed_) std::cerr << ("houndlog: cannot keep the alert deliveries: " + std::string(e.what()) + "\n");
            write_failed_ = true;
        }
    }
    // Called after the lock is released, so the callback may call recent() without deadlock.
    if (on_record_) on_record_(d);
}

std::vector<Delivery> DeliveryLog::recent() {
    std::lock_guard lock(mutex_);
    load_once();
    return recent_;
}

}  // namespace hl::alerts
