/*
 * Wraps one libmosquitto handle, called through the function table from mosquitto_library(). The
 * constructor applies the callbacks, login, TLS and last will before any connection is tried;
 * after that the owner calls start_connect() and then loop() repeatedly. What the broker sends
 * comes back during loop() through the static callbacks, which turn the user pointer into the
 * Client again and forward to ClientEvents. The calls that talk to the broker clear errno first
 * and return a CallResult that connection_failure() can word.
 */
#include "mqtt/client.h"

#include <cerrno>
#include <stdexcept>

#include "mqtt/mosquitto_library.h"

namespace hl::mqtt {

namespace {

// The system's CA certificates, as Debian's ca-certificates keeps them.
constexpr const char* kSystemCaPath = "/etc/ssl/certs";
constexpr int kKeepAliveSeconds = 30;
// At least once: the broker acknowledges each publication, which is what lets on_publish() report
// it, but a message may arrive twice.
constexpr int kQos = 1;

// Must wrap the library call directly, before anything else can change errno. Other codes carry 0,
// so an unrelated errno is not reported with them.
CallResult result_of(int code) { return CallResult{code, code == MOSQ_ERR_ERRNO ? errno : 0}; }

}  // namespace

Client::Client(const LinkSettings& settings, const Message* will, ClientEvents& events)
    : lib_(mosquitto_library()), events_(events), host_(settings.host), port_(settings.port) {
    // No client id: the broker names each connection, so a second one (a
    // connection test, the next run after a crash) never takes this one over.
    handle_ = lib_.make(nullptr, /*clean_session=*/true, this);
    if (!handle_) throw std::runtime_error("MQTT: cannot make a client: out of memory");
    // The library sets this itself only when it runs its own loop thread; here the owner calls
    // loop(), so it has to be told.
    lib_.threaded_set(handle_, true);
    lib_.connect_callback_set(handle_, &Client::on_connect);
    lib_.disconnect_callback_set(handle_, &Client::on_disconnect);
    lib_.message_callback_set(handle_, &Client::on_message);
    lib_.publish_callback_set(handle_, &Client::on_publish);
    // With no username the password is not used and the login is anonymous; an empty password is
    // passed as null, meaning none.
    if (!settings.username.empty() &&
        lib_.username_pw_set(handle_, settings.username.c_str(),
                             settings.password.empty() ? nullptr : settings.password.c_str()) != MOSQ_ERR_SUCCESS)
        throw std::runtime_error("MQTT: the username is refused");
    if (settings.tls) {
        const int rc = lib_.tls_set(handle_, nullptr, kSystemCaPath, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            throw std::runtime_error(std::string("MQTT: cannot set up TLS: ") + lib_.strerror(rc));
    }
    // The will travels in the CONNECT packet, so it has to be set before start_connect().
    if (will && lib_.will_set(handle_, will->topic.c_str(), static_cast<int>(will->payload.size()),
                              will->payload.data(), kQos, will->retained) != MOSQ_ERR_SUCCESS)
        throw std::runtime_error("MQTT: the topic " + will->topic + " is refused");
}

Client::~Client() { lib_.destroy(handle_); }

CallResult Client::start_connect() {
    errno = 0;
    if (!started_) {
        // Set whatever the outcome, so a call after a failed first try already takes the reconnect
        // path, which reuses the stored host and port.
        started_ = true;
        return result_of(lib_.connect_async(handle_, host_.c_str(), port_, kKeepAliveSeconds));
    }
    return result_of(lib_.reconnect_async(handle_));
}

CallResult Client::loop(std::chrono::milliseconds wait) {
    errno = 0;
    return result_of(lib_.loop(handle_, static_cast<int>(wait.count()), 1));
}

CallResult Client::publish(const Message& message, int* id) {
    errno = 0;
    // Success means the library took the message, not that the broker has it; on_publish() tells
    // that later with the same id.
    return result_of(lib_.publish(handle_, id, message.topic.c_str(), static_cast<int>(message.payload.size()),
                                       message.payload.data(), kQos, message.retained));
}

CallResult Client::subscribe(const std::string& topic) {
    errno = 0;
    return result_of(lib_.subscribe(handle_, nullptr, topic.c_str(), kQos));
}

CallResult Client::disconnect() {
    errno = 0;
    return result_of(lib_.disconnect(handle_));
}

void Client::on_connect(mosquitto*, void* self, int code) { static_cast<Client*>(self)->events_.connected(code); }

void Client::on_disconnect(mosquitto*, void* self, int) { static_cast<Client*>(self)->events_.disconnected(); }

void Client::on_publish(mosquitto*, void* self, int id) { static_cast<Client*>(self)->events_.published(id); }

void Client::on_message(mosquitto*, void* self, const mosquitto_message* message) {
    // An empty message can come with a null pointer, which becomes an empty view. The view points
    // into the library's message and is valid only during the callback, so a receiver that keeps
    // it must copy.
    const std::string_view payload(static_cast<const char*>(message->payload),
                                   message->payload ? static_cast<std::size_t>(message->payloadlen) : 0);
    static_cast<Client*>(self)->events_.received(message->topic, payload, message->retain);
}

}  // namespace hl::mqtt
