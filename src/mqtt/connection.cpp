#include "mqtt/connection.h"

#include <algorithm>

#include "mqtt/connect_errors.h"
#include "mqtt/discovery.h"
#include "mqtt/mosquitto_library.h"  // the MOSQ_ERR_* codes
#include "mqtt/session_control.h"

namespace hl::mqtt {

namespace {

using namespace std::chrono_literals;

constexpr auto kFirstRetry = 1000ms;
constexpr auto kLastRetry = 30000ms;
// How long one loop round may wait for the socket; a publish or a disconnect
// from another thread wakes it sooner.
constexpr auto kLoopWait = 1000ms;
constexpr auto kStopGrace = 2000ms;
// libmosquitto's own window of QoS 1 messages in flight: more handed over
// would wait in its queue, which has no bound.
constexpr std::size_t kInFlight = 20;
// Events waiting behind them: at a detection a second, well over a minute's
// worth, which covers a broker that is slow for a moment; a broker that stops
// answering costs the oldest.
constexpr std::size_t kWaitingEvents = 100;

Message availability(const Topics& topics, bool online) { return Message{topics.available, online ? "online" : "offline", true}; }

// A payload as the log shows it: the first 32 bytes.
std::string shown(std::string_view payload) {
    return payload.size() <= 32 ? std::string(payload) : std::string(payload.substr(0, 32)) + "…";
}

}  // namespace

Connection::Connection(LinkSettings settings, const Device& device, const Link::SessionRequest& on_request,
                       const Link::Log& log, LinkShared& shared)
    : settings_(std::move(settings)),
      topics_(topics_under(settings_.base_topic)),
      discovery_(settings_.discovery ? discovery_configs(device, topics_, settings_.discovery_prefix)
                                     : discovery_removals(device, topics_, settings_.discovery_prefix)),
      address_(broker_address(settings_.host, settings_.port)),
      on_request_(on_request),
      log_(log),
      shared_(shared),
      outbox_(kWaitingEvents),
      client_(make_client()),
      worker_([this] { run(); }) {}

std::unique_ptr<Client> Connection::make_client() {
    const Message will = availability(topics_, false);
    ClientEvents& events = *this;
    return std::make_unique<Client>(settings_, &will, events);
}

Connection::~Connection() {
    {
        std::lock_guard lock(shared_.mutex);
        stopping_ = true;
        stop_deadline_ = std::chrono::steady_clock::now() + kStopGrace;
        if (connected_) {
            // Said before leaving, so the broker does not wait for the keep-alive
            // to run out to tell subscribers.
            client_->publish(availability(topics_, false));
            client_->disconnect();
        }
    }
    wake_.notify_all();
    worker_.join();
}

void Connection::send(const std::vector<Message>& messages) {
    if (connected_) publish_all(messages);
}

Link::Status Connection::status() const { return Link::Status{connected_, last_error_}; }

void Connection::publish_all(const std::vector<Message>& messages) {
    for (const Message& m : messages) outbox_.put(m);
    pump();
}

void Connection::pump() {
    while (connected_ && unacknowledged_.size() < kInFlight) {
        std::optional<Message> next = outbox_.take();
        if (!next) break;
        int id = 0;
        const CallResult sent = client_->publish(*next, &id);
        if (sent.ok()) {
            unacknowledged_.insert(id);
            continue;
        }
        // The connection is going: its end drops what waits.
        if (sent.code == MOSQ_ERR_NO_CONN || sent.code == MOSQ_ERR_CONN_LOST) break;
        log_("could not publish on " + next->topic + ": " + connection_failure(sent.code, sent.errno_value, address_));
    }
    if (outbox_.empty()) report_dropped();
}

void Connection::published(int id) {
    std::lock_guard lock(shared_.mutex);
    unacknowledged_.erase(id);
    pump();
}

void Connection::lost() {
    connected_ = false;
    outbox_.clear();
    // Handed over but not acknowledged: they may have reached the broker, and
    // go with the client the next try replaces.
    unacknowledged_.clear();
    report_dropped();
}

void Connection::report_dropped() {
    if (const std::size_t dropped = outbox_.take_dropped())
        log_("dropped " + std::to_string(dropped) + " session events while the broker at " + address_ +
             " was not taking them (the newest " + std::to_string(kWaitingEvents) + " wait)");
}

void Connection::set_error(std::string error) {
    if (error == last_error_) return;
    last_error_ = std::move(error);
    if (!last_error_.empty()) log_(last_error_);
}

void Connection::run() {
    auto backoff = kFirstRetry;
    std::unique_lock lock(shared_.mutex);
    while (!stopping_) {
        refusal_ = 0;
        lock.unlock();
        CallResult result = client_->start_connect();  // resolves the host: never under the lock
        if (result.ok()) {
            for (;;) {
                result = client_->loop(kLoopWait);
                if (!result.ok()) break;
                std::lock_guard check(shared_.mutex);
                if (stopping_ && (!connected_ || std::chrono::steady_clock::now() > stop_deadline_)) break;
            }
        }
        lock.lock();
        const bool was_connected = connected_;
        lost();
        if (stopping_) break;
        set_error(refusal_ ? connack_refusal(refusal_, address_)
                           : connection_failure(result.code, result.errno_value, address_));
        if (was_connected) backoff = kFirstRetry;
        wake_.wait_for(lock, backoff, [this] { return stopping_; });
        backoff = std::min(backoff * 2, kLastRetry);
        if (stopping_) break;
        // A fresh client: libmosquitto would send the old one's unacknowledged
        // messages again on reconnecting, after the newer state said at connect.
        // Made and destroyed outside the lock, which libmosquitto's own locks
        // are taken under in its callbacks; no other thread uses the client
        // while it is not connected.
        lock.unlock();
        std::unique_ptr<Client> fresh;
        std::string refused;
        try {
            fresh = make_client();
        } catch (const std::exception& e) {
            refused = e.what();
        }
        lock.lock();
        if (fresh) std::swap(client_, fresh);
        else set_error(refused);
        lock.unlock();
        fresh.reset();
        lock.lock();
    }
}

void Connection::connected(int code) {
    std::lock_guard lock(shared_.mutex);
    if (code != 0) {
        refusal_ = code;
        return;
    }
    if (stopping_) return;
    connected_ = true;
    if (!last_error_.empty()) log_("connected again to " + address_);
    last_error_.clear();
    client_->subscribe(topics_.session_set);
    if (settings_.discovery) client_->subscribe(ha_status_topic(settings_.discovery_prefix));
    publish_all({availability(topics_, true)});
    publish_all(discovery_);
    publish_all(shared_.retained.under(settings_.base_topic));
}

void Connection::disconnected() {
    std::lock_guard lock(shared_.mutex);
    lost();
}

void Connection::received(std::string_view topic, std::string_view payload, bool retained) {
    if (topic == topics_.session_set) {
        // A command someone left retained would start or finish a session on
        // every reconnection.
        if (retained) {
            log_("ignored a retained " + shown(payload) + " on " + topics_.session_set);
            return;
        }
        const std::optional<bool> start = session_request(payload);
        if (!start) {
            log_("ignored " + shown(payload) + " on " + topics_.session_set + ": it takes ON or OFF");
            return;
        }
        if (!settings_.allow_session_control) {
            log_("ignored " + std::string(payload) + " on " + topics_.session_set +
                 ": starting and finishing sessions from MQTT is not allowed in Settings");
            return;
        }
        if (on_request_) on_request_(*start);
        return;
    }
    if (settings_.discovery && topic == ha_status_topic(settings_.discovery_prefix) && payload == "online") {
        // Home Assistant started again: it may have lost configs it did not
        // keep, so they go out again.
        std::lock_guard lock(shared_.mutex);
        if (connected_) publish_all(discovery_);
    }
}

}  // namespace hl::mqtt
