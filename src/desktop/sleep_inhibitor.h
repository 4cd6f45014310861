#pragma once
// Keeps the computer from sleeping or going idle while a session runs:
// logind's delay-free "block" inhibitor on the system bus, or the desktop
// portal's inhibit where no logind answers. logind's lock is a file
// descriptor, so a process that dies (kill -9 included) lets go of it; the
// portal's ends with this process's bus connection the same way.
#include <mutex>
#include <optional>
#include <string>

#include "desktop/bus.h"

namespace hl::desktop {

struct KeepAwakeStatus {
    bool held = false;
    // Why the last hold was refused; nothing while held or before any hold.
    std::optional<std::string> error;
};

class SleepInhibitor {
public:
    explicit SleepInhibitor(BusAddresses buses);
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Takes the lock unless it is held. A refusal is kept for status() and
    // never thrown: the session runs on without it.
    void hold();
    // Lets go of the lock, if held; the last refusal is forgotten too.
    void release();
    KeepAwakeStatus status() const;

private:
    void hold_logind();
    void hold_portal();
    void release_locked();

    const BusAddresses buses_;
    mutable std::mutex mutex_;
    int logind_fd_ = -1;
    Connection portal_bus_;
    std::string portal_request_;
    std::optional<std::string> error_;
};

}  // namespace hl::desktop
