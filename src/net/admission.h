#pragma once
// How many connections a server on the network holds at once, in all and per
// peer address, so that anyone on the Wi-Fi cannot use up the process's file
// descriptors (every open() of the recording, of ffmpeg's pipes and of SQLite
// fails then). Connections that have not yet shown they belong here are the
// ones that give way: when the total is reached, the oldest of them is closed
// to make room, so a paired phone still gets in while a flood waits out its
// header timeout.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "net/connections.h"

namespace hl::net {

struct AdmissionLimits {
    std::size_t total = 128;
    std::size_t per_address = 16;
};

class Admission : public std::enable_shared_from_this<Admission> {
    struct Slot;

public:
    // A connection's place; given back when it goes.
    class Ticket {
    public:
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        // The connection showed it belongs (it carried the key): it is no
        // longer closed to make room for others.
        void trust();

    private:
        friend class Admission;
        Ticket(std::shared_ptr<Admission> owner, std::shared_ptr<Slot> slot)
            : owner_(std::move(owner)), slot_(std::move(slot)) {}
        std::shared_ptr<Admission> owner_;
        std::shared_ptr<Slot> slot_;
    };

    static std::shared_ptr<Admission> create(AdmissionLimits limits) {
        return std::shared_ptr<Admission>(new Admission(limits));
    }

    // A place for `connection` from `address`, or null when that address
    // already holds its share, or every place is held by trusted connections.
    // May shut the oldest untrusted connection to make room.
    std::unique_ptr<Ticket> admit(const std::string& address, std::weak_ptr<Connection> connection);

    std::size_t held() const;
    const AdmissionLimits& limits() const { return limits_; }

private:
    struct Slot {
        std::string address;
        std::weak_ptr<Connection> connection;
        bool trusted = false;
        bool counted = true;  // false once given back or taken to make room
    };

    explicit Admission(AdmissionLimits limits) : limits_(limits) {}
    // Under the lock.
    void uncount(Slot& slot);
    void release(const std::shared_ptr<Slot>& slot);
    void trust(const std::shared_ptr<Slot>& slot);

    const AdmissionLimits limits_;
    mutable std::mutex mutex_;
    std::size_t total_ = 0;
    std::unordered_map<std::string, std::size_t> per_address_;
    std::list<std::shared_ptr<Slot>> untrusted_;  // oldest first
};

}  // namespace hl::net
