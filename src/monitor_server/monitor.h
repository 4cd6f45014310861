#pragma once
// The monitor slot: the one place that holds the running monitor state and
// its server. Commands take the state out under the slot's lock and work on
// the state's own cells after releasing it.
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "monitor_server/server.h"
#include "monitor_server/state.h"

namespace hl::monitor_server {

inline constexpr std::uint16_t kDefaultPort = 7743;

class Monitor {
public:
    // `lan_address` is looked up on every start and URL request, with the
    // interface the owner chose ("" before any choice).
    using LanAddress = std::function<std::string(const std::string& preferred_interface)>;
    Monitor(std::filesystem::path data_dir, boost::asio::io_context& io, LanAddress lan_address,
            std::string_view logo = {});
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Fills the slot and starts the server, unless the slot is already filled:
    // then the running server keeps its first name and port. Answers the URL
    // with the given port and the pairing key. When the port cannot be bound
    // it throws "Failed to bind to 0.0.0.0:PORT: …" and the slot stays empty:
    // the URL with the key is never shown for a port another process holds,
    // which would then receive the key from the phone. A later start tries
    // again.
    std::string start(const std::string& pet_name, std::uint16_t port);

    // Unpairs every phone: a new key replaces the stored one and every open
    // connection ends, so no cookie or URL given out before works again.
    // Answers the new URL while the slot is filled, null otherwise. Throws
    // when the new key cannot be stored (the old one then stays in force).
    std::optional<std::string> unpair();

    // Empties the slot, closes the listener and ends every open connection,
    // so a later start gets a fresh state and can bind the port again.
    void stop();

    // The URL with the fixed port 7743 while the slot is filled.
    std::optional<std::string> url();

    // The interface whose address the URL names from now on, when it has one.
    void prefer_interface(std::string name);

    // The state in the slot, or null.
    std::shared_ptr<MonitorState> state();

private:
    std::string url_for(const std::string& key, std::uint16_t port) const;

    const std::filesystem::path data_dir_;
    boost::asio::io_context& io_;
    const LanAddress lan_address_;
    const std::string_view logo_;
    mutable std::mutex interface_mutex_;
    std::string preferred_interface_;
    std::mutex slot_mutex_;
    std::shared_ptr<MonitorState> state_;
    std::shared_ptr<Server> server_;  // set whenever state_ is
};

}  // namespace hl::monitor_server
