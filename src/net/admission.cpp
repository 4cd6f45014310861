/*
 * Counts connections in total and per address under one mutex, and gives each admitted one a
 * ticket whose destruction returns the place. Ticket and untrusted list share the slot, so an
 * eviction and the ticket's later release meet on the same flag and the place is given back once.
 */
#include "net/admission.h"

#include <algorithm>

namespace hl::net {

Admission::Ticket::~Ticket() { owner_->release(slot_); }

void Admission::Ticket::trust() { owner_->trust(slot_); }

std::unique_ptr<Admission::Ticket> Admission::admit(const std::string& address, std::weak_ptr<Connection> connection) {
    std::shared_ptr<Connection> make_room;
    std::unique_ptr<Ticket> ticket;
    {
        std::lock_guard lock(mutex_);
        auto at = per_address_.find(address);
        // Tested before making room, so an address at its share evicts nobody: with 16 allowed,
        // its 17th is refused.
        if (at != per_address_.end() && at->second >= limits_.per_address) return nullptr;
        if (total_ >= limits_.total) {
            if (untrusted_.empty()) return nullptr;
            std::shared_ptr<Slot> oldest = untrusted_.front();
            untrusted_.pop_front();
            uncount(*oldest);
            // Null when the connection is already gone; its place is free either way.
            make_room = oldest->connection.lock();
        }
        auto slot = std::make_shared<Slot>(Slot{address, std::move(connection)});
        ++total_;
        ++per_address_[address];
        untrusted_.push_back(slot);
        ticket.reset(new Ticket(shared_from_this(), std::move(slot)));
    }
    // Outside the lock: shutting may run the connection's own teardown.
    if (make_room) make_room->shut();
    return ticket;
}

std::size_t Admission::held() const {
    std::lock_guard lock(mutex_);
    return total_;
}

void Admission::uncount(Slot& slot) {
    if (!slot.counted) return;
    slot.counted = false;
    --total_;
    auto at = per_address_.find(slot.address);
    // Erasing at zero keeps departed addresses from piling up in the map.
    if (at != per_address_.end() && --at->second == 0) per_address_.erase(at);
}

void Admission::release(const std::shared_ptr<Slot>& slot) {
    std::lock_guard lock(mutex_);
    if (!slot->counted) return;
    uncount(*slot);
    if (!slot->trusted) untrusted_.remove(slot);
}

void Admission::trust(const std::shared_ptr<Slot>& slot) {
    std::lock_guard lock(mutex_);
    if (!slot->counted || slot->trusted) return;
    slot->trusted = true;
    untrusted_.remove(slot);
}

}  // namespace hl::net
