#pragma once
// The address a phone on the same network uses to reach this machine.
#include <string>
#include <vector>

namespace hl::monitor_server {

struct InterfaceAddress {
    std::string interface_name;
    bool loopback = false;  // the interface carries the loopback flag
    bool ipv4 = false;
    std::string address;    // numeric form
};

// The addresses a phone may be offered: each non-loopback interface's IPv4
// addresses, in the order given.
std::vector<InterfaceAddress> offered_addresses(const std::vector<InterfaceAddress>& interfaces);

// The first offered address of the interface named `preferred` (the owner's
// choice), else the first offered address in the order given; "localhost"
// when none is offered. Up/down state and private or public ranges play no
// part: the owner's choice, then the operating system's order, decides.
std::string choose_lan_address(const std::vector<InterfaceAddress>& interfaces, const std::string& preferred = {});

// The machine's interface addresses in the order getifaddrs lists them; empty
// when listing fails.
std::vector<InterfaceAddress> list_interface_addresses();

// choose_lan_address over the machine's interfaces, looked up afresh.
std::string lan_address(const std::string& preferred = {});

}  // namespace hl::monitor_server
