/*
 * Turns result codes into one-line texts for the owner. broker_address() builds the address once,
 * and the other functions put it into their sentences. Connection uses connack_refusal() when the
 * broker answered with a refusal code, and connection_failure() for what libmosquitto or the
 * system reported.
 */
#include "mqtt/connect_errors.h"

#include <cerrno>
#include <cstring>

#include "mqtt/mosquitto_library.h"

namespace hl::mqtt {

std::string broker_address(const std::string& host, int port) {
    // Only an IPv6 literal contains a colon, and without brackets its end would run into the port:
    // "::1" with 1883 gives "[::1]:1883".
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string connack_refusal(int code, const std::string& address) {
    const std::string head = "The broker at " + address + " refused the login: ";
    switch (code) {
        case 1: return head + "it does not speak MQTT 3.1.1";
        case 2: return head + "it rejected the client id";
        case 3: return head + "the server is unavailable";
        case 4: return head + "bad username or password";
        case 5: return head + "not authorised (check the username and password)";
        default: return head + "refusal code " + std::to_string(code);
    }
}

std::string connection_failure(int mosq_error, int errno_value, const std::string& address) {
    switch (mosq_error) {
        case MOSQ_ERR_ERRNO:
            switch (errno_value) {
                case ECONNREFUSED: return "The broker at " + address + " refused the connection (nothing listens there)";
                case ETIMEDOUT: return "Timed out connecting to the broker at " + address;
                case EHOSTUNREACH:
                case ENETUNREACH: return "Cannot reach the broker at " + address + ": " + std::strerror(errno_value);
                // Client clears errno before each call, so 0 here means the library reported a
                // system error without one being set.
                case 0: return "Lost the connection to the broker at " + address;
                default: return "Cannot connect to the broker at " + address + ": " + std::strerror(errno_value);
            }
        case MOSQ_ERR_EAI:
        case MOSQ_ERR_LOOKUP: return "Cannot find the broker's address " + address;
        case MOSQ_ERR_TLS:
        case MOSQ_ERR_TLS_HANDSHAKE:
            // Both usual causes are named because the code alone does not tell a plain-text port
            // from a certificate that failed the check.
            return "TLS with the broker at " + address + " failed (is TLS on at that port, and its certificate trusted?)";
        case MOSQ_ERR_CONN_LOST:
        case MOSQ_ERR_NO_CONN:
        case MOSQ_ERR_PROTOCOL: return "The broker at " + address + " closed the connection";
        case MOSQ_ERR_KEEPALIVE: return "The broker at " + address + " stopped answering";
        default: return "Cannot connect to the broker at " + address + ": " + mosquitto_library().strerror(mosq_error);
    }
}

std::string no_answer(const std::string& address, std::chrono::milliseconds waited) {
    // Rounds to the nearest tenth of a second in whole numbers: 1250 ms gives 13 tenths, "1.3",
    // while 10000 ms gives 100 tenths and prints as "10" without a decimal. Below 50 ms it reads
    // "0".
    const auto tenths = (waited.count() + 50) / 100;
    std::string seconds = std::to_string(tenths / 10);
    if (tenths % 10) seconds += "." + std::to_string(tenths % 10);
    return "No answer from the broker at " + address + " within " + seconds + " s (timeout)";
}

}  // namespace hl::mqtt
