#pragma once
// One connection with one set of settings, and the thread that keeps it up:
// connects, reconnects with backoff (1 s doubling to 30 s, from 1 s again
// after a connection that worked), answers Home Assistant's restarts and the
// session requests. The link makes a new one when the settings change.
//
// libmosquitto holds at most kInFlight of its messages unacknowledged; the
// rest wait in the outbox (mqtt/outbox.h), bounded. Each try to connect has a
// client of its own, so what a dead connection held is never sent after the
// state that replaced it; the state goes again from the retained copy, and
// the events of a lost connection are dropped, as events are while there is none.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mqtt/client.h"
#include "mqtt/link.h"
#include "mqtt/message.h"
#include "mqtt/outbox.h"
#include "mqtt/retained_state.h"
#include "mqtt/topics.h"

namespace hl::mqtt {

// What the link and its connection share, under one lock.
struct LinkShared {
    std::mutex mutex;
    RetainedState retained;
};

class Connection final : private ClientEvents {
public:
    // Starts connecting at once, on its own thread. Throws std::runtime_error
    // when libmosquitto refuses the settings.
    Connection(LinkSettings settings, const Device& device, const Link::SessionRequest& on_request,
               const Link::Log& log, LinkShared& shared);
    // Publishes offline, disconnects and joins; waits at most ~2 s for a
    // broker that does not take the last messages, and for a host lookup in
    // progress as long as the resolver takes.
    ~Connection();

    // The caller holds shared.mutex. Sends when connected, drops otherwise.
    void send(const std::vector<Message>& messages);
    Link::Status status() const;  // the caller holds shared.mutex

private:
    void run();
    void connected(int code) override;
    void disconnected() override;
    void received(std::string_view topic, std::string_view payload, bool retained) override;
    void published(int id) override;
    // Under the lock: into the outbox, and on to libmosquitto while fewer than kInFlight wait for their answer.
    void publish_all(const std::vector<Message>& messages);
    void pump();
    void lost();                        // under the lock: the connection ended; what waited is dropped
    void report_dropped();              // under the lock: a line for events dropped since the last
    std::unique_ptr<Client> make_client();
    void set_error(std::string error);  // under the lock; logs a change

    const LinkSettings settings_;
    const Topics topics_;
    const std::vector<Message> discovery_;
    const std::string address_;
    const Link::SessionRequest& on_request_;
    const Link::Log& log_;
    LinkShared& shared_;

    // Under shared_.mutex:
    bool connected_ = false;
    bool stopping_ = false;
    int refusal_ = 0;
    std::string last_error_;
    std::chrono::steady_clock::time_point stop_deadline_;
    std::condition_variable wake_;
    Outbox outbox_;
    std::set<int> unacknowledged_;  // the ids of the publications libmosquitto holds

    // Replaced (under the lock, while not connected) by the worker before each try.
    std::unique_ptr<Client> client_;
    std::thread worker_;
};

}  // namespace hl::mqtt
