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

// The first IPv4 address of a non-loopback interface, in the order given;
// "localhost" when there is none. Up/down state and private or public ranges
// play no part: the operating system's order decides.
std::string choose_lan_address(const std::vector<InterfaceAddress>& interfaces);

// The machine's interface addresses in the order getifaddrs lists them; empty
// when listing fails.
std::vector<InterfaceAddress> list_interface_addresses();

// choose_lan_address over the machine's interfaces, looked up afresh.
std::string lan_address();

}  // namespace hl::monitor_server
