/*
 * Finds the address to offer a phone: the system's interface list is copied into plain entries,
 * filtered to non-loopback IPv4, and one is chosen by preferred name or by order. Filtering and
 * choosing work on the entries passed in, so they do not touch the system.
 */
#include "monitor_server/lan_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace hl::monitor_server {

std::vector<InterfaceAddress> offered_addresses(const std::vector<InterfaceAddress>& interfaces) {
    std::vector<InterfaceAddress> out;
    for (const auto& entry : interfaces)
        if (entry.ipv4 && !entry.loopback && !entry.address.empty()) out.push_back(entry);
    return out;
}

std::string choose_lan_address(const std::vector<InterfaceAddress>& interfaces, const std::string& preferred) {
    const auto offered = offered_addresses(interfaces);
    if (offered.empty()) return "localhost";
    // With en0 and en1 offered in that order, preferring "en1" gives en1's first address, while an
    // unknown "en7" falls through to en0's.
    for (const auto& entry : offered)
        if (!preferred.empty() && entry.interface_name == preferred) return entry.address;
    return offered.front().address;
}

std::vector<InterfaceAddress> list_interface_addresses() {
    std::vector<InterfaceAddress> out;
    ifaddrs* head = nullptr;
    // A failed listing gives an empty result, which choose_lan_address turns into "localhost".
    if (getifaddrs(&head) != 0) return out;
    for (ifaddrs* it = head; it; it = it->ifa_next) {
        // getifaddrs may list an interface without an address, and reading sa_family through the
        // null pointer would crash.
        if (!it->ifa_addr) continue;
        InterfaceAddress entry;
        entry.interface_name = it->ifa_name ? it->ifa_name : "";
        entry.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        // Sized for IPv6, so either family fits. It starts zeroed: if inet_ntop fails, the address
        // stays empty and offered_addresses drops the entry.
        char text[INET6_ADDRSTRLEN] = {};
        if (it->ifa_addr->sa_family == AF_INET) {
            entry.ipv4 = true;
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr, text, sizeof text);
        } else if (it->ifa_addr->sa_family == AF_INET6) {
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(it->ifa_addr)->sin6_addr, text, sizeof text);
        } else {
            continue;
        }
        entry.address = text;
        out.push_back(std::move(entry));
    }
    // Frees the whole list at once; the names and addresses were copied into strings before this.
    freeifaddrs(head);
    return out;
}

std::string lan_address(const std::string& preferred) {
    return choose_lan_address(list_interface_addresses(), preferred);
}

}  // namespace hl::monitor_server
