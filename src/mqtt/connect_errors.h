#pragma once
// The texts a failed connection is reported with, in Settings and the log:
// what failed and at which address, never the credentials.
#include <chrono>
#include <string>

namespace hl::mqtt {

// "HOST:PORT" ("[HOST]:PORT" for an IPv6 address).
std::string broker_address(const std::string& host, int port);

// A CONNACK that refused the session (MQTT 3.1.1 return codes 1-5).
std::string connack_refusal(int code, const std::string& address);

// A libmosquitto error (MOSQ_ERR_*) from connecting or from the loop; errno
// matters for MOSQ_ERR_ERRNO and is the value read right after the call.
std::string connection_failure(int mosq_error, int errno_value, const std::string& address);

std::string no_answer(const std::string& address, std::chrono::milliseconds waited);

}  // namespace hl::mqtt
