#pragma once
// Texts that travel in an HTTP header (ntfy's Title and Message). The dog's
// name is typed by the owner: a line break in it would end the header and
// start one of its own, so control characters are dropped; and a header is
// not UTF-8 by rule, so a text with any non-ASCII character goes as one
// RFC 2047 encoded word (=?UTF-8?B?…?=), which ntfy decodes.
#include <string>
#include <string_view>

namespace hl::alerts {

std::string header_value(std::string_view text);

}  // namespace hl::alerts
