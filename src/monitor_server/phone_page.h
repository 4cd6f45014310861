#pragma once
// The phone monitor page: one self-contained HTML template built into the
// core, filled with the pet's name and the server's port.
#include <cstdint>
#include <string>
#include <string_view>

namespace hl::monitor_server {

// The raw template with its {{PET_NAME}} and {{PORT}} placeholders.
std::string_view phone_page_template();

// &, <, >, " and ' as character references; everything else unchanged.
std::string html_escape(std::string_view text);

// The template with every {{PET_NAME}} replaced by the escaped name and
// {{PORT}} by the port in decimal. Inserted text is not scanned again, so a
// name that looks like a placeholder stays as typed.
std::string render_phone_page(std::string_view pet_name, std::uint16_t port);

// The Content-Security-Policy of a rendered page: its inline <script> and
// <style> by their hashes, images and connections from its own origin only,
// no frames, plugins, forms or base URL, and never framed itself.
std::string phone_page_csp(std::string_view page);

}  // namespace hl::monitor_server
