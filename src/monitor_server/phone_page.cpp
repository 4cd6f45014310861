/*
 * Fills the page template with the escaped pet name and the port, and derives the
 * Content-Security-Policy from the result. The policy carries hashes of the inline script and
 * style, so phone_page_csp needs the rendered page exactly as it is sent. If either element's text
 * changes afterwards, the browser blocks it.
 */
#include "monitor_server/phone_page.h"

#include "base/digest.h"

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
        // One pass from left to right: finished text goes to out and rest shrinks. With port 7743,
        // "a{{PORT}}b" puts "a" and then "7743" into out and leaves "b", which is appended after
        // the loop.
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
            // Braces that open no known placeholder are copied as they are. Stepping past them
            // keeps the loop from finding the same pair forever.
            out += "{{";
            rest.remove_prefix(2);
        }
    }
    out.append(rest);
    return out;
}

namespace {

// The text between `open` and the next `close`, or empty when there is none.
std::string_view element_text(std::string_view page, std::string_view open, std::string_view close) {
    // Takes the first match of the literal tag, so a tag written with attributes is not found. The
    // result is a view into page and lives no longer than it.
    auto start = page.find(open);
    if (start == std::string_view::npos) return {};
    start += open.size();
    auto end = page.find(close, start);
    return end == std::string_view::npos ? std::string_view() : page.substr(start, end - start);
}

}  // namespace

std::string phone_page_csp(std::string_view page) {
    // The browser hashes the exact text between the tags, whitespace included, so nothing is
    // trimmed here.
    const std::string script = base::sha256_base64(element_text(page, "<script>", "</script>"));
    const std::string style = base::sha256_base64(element_text(page, "<style>", "</style>"));
    // 'self' covers the websocket on this host and port in current browsers.
    return "default-src 'none'; script-src 'sha256-" + script + "'; style-src 'sha256-" + style +
           "'; img-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
           "frame-src 'none'; frame-ancestors 'none'";
}

}  // namespace hl::monitor_server
