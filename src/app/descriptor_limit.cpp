/*
 * Lifts the soft open-file limit with one getrlimit and setrlimit pair; the hard limit is written
 * back unchanged, so no privilege is needed.
 */
#include "app/descriptor_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "base/os_error.h"

namespace hl::app {

void raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        throw std::runtime_error("cannot read the open-file limit: " + base::os_error_text(errno));
    if (limit.rlim_cur == limit.rlim_max) return;
    // Kept for the error text, since the next line overwrites it.
    const auto soft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        throw std::runtime_error("cannot raise the open-file limit from " + std::to_string(soft) + " to " + std::to_string(limit.rlim_max) +
               ": " + base::os_error_text(errno));
}

}  // namespace hl::app
