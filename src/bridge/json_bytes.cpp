/*
 * Looks up each byte's decimal digits in a table built once, writes them into a string sized for
 * the worst case and then trims it.
 */
#include "bridge/json_bytes.h"

#include <array>

namespace hl::bridge {

namespace {
struct ByteTexts {
    std::array<std::array<char, 4>, 256> text{};  // digits, then length in [3]
    ByteTexts() {
        for (int b = 0; b < 256; ++b) {
            auto& t = text[b];
            int n = 0;
            // 205 is stored as '2', '0', '5' with length 3, and 7 as '7' with length 1.
            if (b >= 100) t[n++] = char('0' + b / 100);
            if (b >= 10) t[n++] = char('0' + (b / 10) % 10);
            t[n++] = char('0' + b % 10);
            t[3] = char(n);
        }
    }
};
const ByteTexts kTexts;
}  // namespace

std::string bytes_to_json_array(std::string_view bytes) {
    std::string out;
    // A byte needs at most three digits and a comma. Bytes 7 and 255 get room for 10 characters
    // and end as the 7 of [7,255]; empty input gives [].
    out.resize(bytes.size() * 4 + 2);
    char* p = out.data();
    *p++ = '[';
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) *p++ = ',';
        const auto& t = kTexts.text[static_cast<unsigned char>(bytes[i])];
        for (int k = 0; k < t[3]; ++k) *p++ = t[k];
    }
    *p++ = ']';
    out.resize(static_cast<size_t>(p - out.data()));
    return out;
}

}  // namespace hl::bridge
