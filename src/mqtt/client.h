#pragma once
// One libmosquitto client made from the owner's settings: credentials, TLS
// with the system's CA folder, the last will. It does no I/O of its own and
// runs no thread; its owner drives it with loop() on one thread and may
// publish from others (the client is made thread-aware).
#include <chrono>
#include <string>
#include <string_view>

#include "mqtt/link_settings.h"
#include "mqtt/message.h"

struct mosquitto;
struct mosquitto_message;

namespace hl::mqtt {

struct MosquittoLibrary;

class ClientEvents {
public:
    // A CONNACK: 0 accepted, else the refusal code.
    virtual void connected(int code) = 0;
    virtual void disconnected() = 0;
    // `retained`: a message the broker kept, delivered on subscribing.
    virtual void received(std::string_view topic, std::string_view payload, bool retained) = 0;
    // The broker acknowledged the publication publish() numbered `id`.
    virtual void published(int /*id*/) {}

protected:
    ~ClientEvents() = default;
};

// A libmosquitto call's outcome: MOSQ_ERR_* and errno right after it.
struct CallResult {
    int code;
    int errno_value;
    bool ok() const { return code == 0; }
};

class Client {
public:
    // Throws std::runtime_error when libmosquitto cannot be loaded or refuses the settings.
    Client(const LinkSettings& settings, const Message* will, ClientEvents& events);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Resolves the host (blocking) and starts a non-blocking TCP connect; the
    // CONNECT goes out from loop(). The first call connects, later ones reconnect.
    CallResult start_connect();
    // One round of reading, writing and keep-alive, waiting at most `wait`.
    CallResult loop(std::chrono::milliseconds wait);
    // `id`, when given, receives the number published() later acknowledges.
    CallResult publish(const Message& message, int* id = nullptr);
    CallResult subscribe(const std::string& topic);
    CallResult disconnect();

private:
    static void on_connect(mosquitto*, void* self, int code);
    static void on_disconnect(mosquitto*, void* self, int code);
    static void on_message(mosquitto*, void* self, const mosquitto_message* message);
    static void on_publish(mosquitto*, void* self, int id);

    const MosquittoLibrary& lib_;
    mosquitto* handle_ = nullptr;
    ClientEvents& events_;
    std::string host_;
    int port_;
    bool started_ = false;
};

}  // namespace hl::mqtt
