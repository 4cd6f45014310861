#include "monitor_server/phone_page.h"

namespace hl::monitor_server {

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string render_phone_page(std::string_view pet_name, std::uint16_t port) {
    static constexpr std::string_view kName = "{{PET_NAME}}";
    static constexpr std::string_view kPort = "{{PORT}}";
    const std::string name = html_escape(pet_name);
    const std::string port_text = std::to_string(port);
    std::string_view rest = phone_page_template();
    std::string out;
    out.reserve(rest.size() + 3 * name.size());
    for (;;) {
        auto at = rest.find("{{");
        if (at == std::string_view::npos) break;
        out.append(rest.substr(0, at));
        rest.remove_prefix(at);
        if (rest.substr(0, kName.size()) == kName) {
            out += name;
            rest.remove_prefix(kName.size());
        } else if (rest.substr(0, kPort.size()) == kPort) {
            out += port_text;
            rest.remove_prefix(kPort.size());
        } else {
            out += "{{";
            rest.remove_prefix(2);
        }
    }
    out.append(rest);
    return out;
}

}  // namespace hl::monitor_server
