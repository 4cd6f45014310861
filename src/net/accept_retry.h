#pragma once
// What an accept loop does after a failed accept. A peer that went away
// before it was taken costs only its own connection: accept the next one at
// once. Anything else (out of file descriptors above all) would fail again
// at once and spin a core: wait a moment instead, and never stop serving.
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>

namespace hl::net {

inline constexpr std::chrono::milliseconds kAcceptPause{1000};

inline bool only_that_connection_failed(const boost::system::error_code& ec) {
    namespace error = boost::asio::error;
    return ec == error::connection_aborted || ec == error::connection_reset || ec == error::connection_refused;
}

}  // namespace hl::net
