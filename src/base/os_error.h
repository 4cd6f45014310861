#pragma once
// Operating-system failures as the page sees them: the system's message and
// the error number, e.g. "No such file or directory (os error 2)".
#include <string>
#include <system_error>

namespace hl::base {

std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);

}  // namespace hl::base
