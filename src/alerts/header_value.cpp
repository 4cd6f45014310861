#include "alerts/header_value.h"

#include "base/base64.h"

namespace hl::alerts {

std::string header_value(std::string_view text) {
    std::string clean;
    bool ascii = true;
    for (unsigned char c : text) {
        if (c == '\t') c = ' ';
        if (c < 0x20 || c == 0x7f) continue;
        if (c >= 0x80) ascii = false;
        clean.push_back(static_cast<char>(c));
    }
    // Blanks at either end are not part of a header's value.
    const auto first = clean.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    clean = clean.substr(first, clean.find_last_not_of(' ') - first + 1);
    if (ascii) return clean;
    return "=?UTF-8?B?" + base::base64_encode(clean) + "?=";
}

}  // namespace hl::alerts
