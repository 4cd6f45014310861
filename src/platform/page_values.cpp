/*
 * Builds the few values handed to the page, renders them as JSON or as a script statement, and
 * widens a content security policy by one origin. The built-in values are filled in first, and
 * serve mode then replaces the vendor API only when the given text passes the loopback check. The
 * script form wraps the JSON form, so escaping happens in one place.
 */
#include "platform/page_values.h"

#include <sys/utsname.h>

#include <nlohmann/json.hpp>

namespace hl::platform {

PageValues page_values(std::string_view origins) {
    PageValues v;
    auto start = origins.find_first_not_of(' ');
    if (start != std::string_view::npos) v.vendor_api = std::string(origins.substr(start, origins.find(' ', start) - start));
    v.os_platform = "linux";
    utsname u{};
    if (uname(&u) == 0) v.os_arch = u.machine;
    return v;
}

std::optional<std::string> loopback_origin(std::string_view text) {
    constexpr std::string_view kScheme = "http://";
    if (text.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    std::string_view rest = text.substr(kScheme.size());
    std::string_view host;
    for (std::string_view h : {"127.0.0.1:", "localhost:", "[::1]:"})
        if (rest.substr(0, h.size()) == h) host = h;
    if (host.empty()) return std::nullopt;
    std::string_view port = rest.substr(host.size());
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // At most five digits get this far, so stoul cannot throw; 65536 is refused here.
    if (std::stoul(std::string(port)) > 65535) return std::nullopt;
    return std::string(text);
}

PageValues serve_page_values(const char* env_origin) {
    PageValues v = page_values();
    if (env_origin)
        if (auto origin = loopback_origin(env_origin)) v.vendor_api = *origin;
    return v;
}

std::string page_values_json(const PageValues& v) {
    nlohmann::ordered_json j;
    j["vendorApi"] = v.vendor_api;
    j["osPlatform"] = v.os_platform;
    j["osArch"] = v.os_arch;
    // Escapes "<" so the text is safe inside any script context.
    std::string out;
    for (char c : j.dump()) {
        if (c == '<') out += "\\u003c";
        else out += c;
    }
    return out;
}

std::string page_values_script(const PageValues& v) {
    return "window.__HOUNDLOG_PAGE__ = Object.freeze(" + page_values_json(v) + ");";
}

std::string csp_with_connect_origin(std::string csp, const std::string& origin) {
    constexpr std::string_view kDirective = "connect-src ";
    auto at = csp.find(kDirective);
    if (origin.empty() || at == std::string::npos) return csp;
    auto end = csp.find(';', at);
    std::string_view sources(csp.data() + at, (end == std::string::npos ? csp.size() : end) - at);
    if ((std::string(sources) + " ").find(" " + origin + " ") != std::string::npos) return csp;
    csp.insert(at + kDirective.size(), origin + " ");
    return csp;
}

}  // namespace hl::platform
