// The phone monitor page, built into the core from phone_page/ (see
// cmake/embed_phone_page.cmake). Self-contained on purpose: the phone reaches
// only this server, so styles, icons and script are all inline and nothing is
// fetched from elsewhere. Event and statistics values are written with
// textContent, never as markup.
#include <cstddef>

#include "monitor_server/phone_page.h"

extern "C" const unsigned char hl_phone_page[];
extern "C" const unsigned char hl_phone_page_end[];

namespace hl::monitor_server {

std::string_view phone_page_template() {
    return {reinterpret_cast<const char*>(hl_phone_page), static_cast<std::size_t>(hl_phone_page_end - hl_phone_page)};
}

}  // namespace hl::monitor_server
