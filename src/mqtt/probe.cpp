// Link::test: one connection made and closed on the caller's thread, for
// "Send test alert" in Settings.
#include <algorithm>
#include <optional>

#include "mqtt/client.h"
#include "mqtt/connect_errors.h"
#include "mqtt/link.h"
#include "mqtt/settings_check.h"

namespace hl::mqtt {

namespace {

using namespace std::chrono_literals;

// connack stays empty until the broker answers, which lets the wait below tell "no answer yet"
// from code 0, accepted.
struct Answer final : ClientEvents {
    std::optional<int> connack;
    void connected(int code) override { connack = code; }
    void disconnected() override {}
    void received(std::string_view, std::string_view, bool) override {}
};

}  // namespace

// Drives the client by hand until a CONNACK, a failed call or the deadline ends the wait; each way
// out but success carries its own error text.
TestResult Link::test(const LinkSettings& settings, std::chrono::milliseconds timeout) {
    if (const std::string refused = settings_problem(settings); !refused.empty()) return {false, refused};
    const std::string address = broker_address(settings.host, settings.port);
    Answer answer;
    std::optional<Client> client;
    try {
        client.emplace(settings, nullptr, answer);
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    CallResult result = client->start_connect();
    while (result.ok() && !answer.connack) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a whole millisecond left counts as time run out.
        if (left <= 0ms) return {false, no_answer(address, timeout)};
        // Waits in slices of at most 100 ms, so the deadline is looked at again in between: 250 ms
        // left waits 100, 30 ms left waits 30.
        result = client->loop(std::clamp(left, 1ms, 100ms));
    }
    // Looked at before result, since a refusal code says more than the failed call that may come
    // with it.
    if (answer.connack && *answer.connack != 0) return {false, connack_refusal(*answer.connack, address)};
    // Without a CONNACK the wait ended because start_connect() or loop() failed, so result holds
    // the cause.
    if (!answer.connack) return {false, connection_failure(result.code, result.errno_value, address)};
    client->disconnect();
    client->loop(10ms);  // writes the DISCONNECT
    return {true, ""};
}

}  // namespace hl::mqtt
