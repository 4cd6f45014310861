/*
 * Holds a single monitor state and its server in a slot under slot_mutex_, and builds the pairing
 * URL from the LAN address, port and key. start fills the slot, stop empties it, and unpair swaps
 * the key inside it. The preferred interface has its own mutex, which url_for takes while start
 * and unpair already hold slot_mutex_, so the lock order is slot first, interface second.
 */
#include "monitor_server/monitor.h"

#include "monitor_server/pairing_key.h"

namespace hl::monitor_server {

Monitor::Monitor(std::filesystem::path data_dir, boost::asio::io_context& io, LanAddress lan_address,
                 std::string_view logo)
    : data_dir_(std::move(data_dir)), io_(io), lan_address_(std::move(lan_address)), logo_(logo) {}

Monitor::~Monitor() { stop(); }

std::string Monitor::url_for(const std::string& key, std::uint16_t port) const {
    std::string preferred;
    {
        // Copied out so that lan_address_ runs without interface_mutex_ held.
        std::lock_guard lock(interface_mutex_);
        preferred = preferred_interface_;
    }
    return "http://" + lan_address_(preferred) + ":" + std::to_string(port) + "/?key=" + key;
}

void Monitor::prefer_interface(std::string name) {
    std::lock_guard lock(interface_mutex_);
    preferred_interface_ = std::move(name);
}

std::string Monitor::start(const std::string& pet_name, std::uint16_t port) {
    // Held from the check to the storing of the new state, so two starts at
    // the same time create one server.
    std::lock_guard lock(slot_mutex_);
    if (state_) return url_for(state_->pairing_key.get(), port);

    LoadedKey key = load_or_create_pairing_key(data_dir_ / kPairingKeyFile);
    if (!key.problem.empty()) report_error("the pairing key is kept for this run only: " + key.problem);
    auto state = std::make_shared<MonitorState>(pet_name, port, key.key);
    state->logo = logo_;
    // launch throws when the port cannot be bound. state_ is assigned after it, so a failed start
    // leaves both pointers null.
    server_ = Server::launch(io_, state, port);
    state_ = std::move(state);
    return url_for(key.key, port);
}

void Monitor::stop() {
    std::shared_ptr<MonitorState> state;
    std::shared_ptr<Server> server;
    {
        std::lock_guard lock(slot_mutex_);
        // Taken out under the lock, shut down after it. A second stop, such as the destructor's,
        // finds null pointers and does nothing.
        state.swap(state_);
        server.swap(server_);
    }
    if (server) server->stop();
    if (state) {
        state->stats_feed->close();
        state->audio_feed->close();
    }
}

std::optional<std::string> Monitor::url() {
    auto current = state();
    if (!current) return std::nullopt;
    return url_for(current->pairing_key.get(), kDefaultPort);
}

std::optional<std::string> Monitor::unpair() {
    // Under the slot's lock, so a start meanwhile cannot load the old key.
    std::lock_guard lock(slot_mutex_);
    std::string key = replace_pairing_key(data_dir_ / kPairingKeyFile);
    if (!state_) return std::nullopt;
    // The key changes before the connections are cut, so a phone that reconnects at once is
    // checked against the new one.
    state_->pairing_key.set(key);
    server_->connections()->shut_all();
    return url_for(key, kDefaultPort);
}

std::shared_ptr<MonitorState> Monitor::state() {
    std::lock_guard lock(slot_mutex_);
    return state_;
}

}  // namespace hl::monitor_server
