#pragma once
// The open connections of one server, so stopping the server ends them all:
// page requests, MJPEG streams and websockets alike.
#include <memory>
#include <mutex>
#include <unordered_map>

namespace hl::net {

class Connection {
public:
    virtual ~Connection() = default;
    // Closes the socket on the connection's own strand; its pending
    // operations then fail and the connection ends.
    virtual void shut() = 0;
};

class ConnectionRegistry {
public:
    // After close(), a newly added connection is shut at once.
    void add(const std::shared_ptr<Connection>& c) {
        {
            std::lock_guard lock(mutex_);
            if (!closed_) {
                open_[c.get()] = c;
                return;
            }
        }
        c->shut();
    }
    void remove(const Connection* c) {
        std::lock_guard lock(mutex_);
        open_.erase(c);
    }
    void close() { shut_open(true); }
    // Ends every open connection; new ones are still taken.
    void shut_all() { shut_open(false); }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return open_.size();
    }

private:
    void shut_open(bool closing) {
        std::unordered_map<const Connection*, std::weak_ptr<Connection>> open;
        {
            std::lock_guard lock(mutex_);
            if (closing) closed_ = true;
            open.swap(open_);
        }
        for (auto& [ptr, weak] : open)
            if (auto c = weak.lock()) c->shut();
    }

    mutable std::mutex mutex_;
    bool closed_ = false;
    std::unordered_map<const Connection*, std::weak_ptr<Connection>> open_;
};

}  // namespace hl::net
