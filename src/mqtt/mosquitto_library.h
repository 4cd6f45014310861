#pragma once
// The libmosquitto functions the MQTT link uses, bound when the first client
// is made, so the program starts without libmosquitto and the TLS library it
// pulls in (libssl): an owner without a broker never loads them.
#include <mosquitto.h>

#include <string>

namespace hl::mqtt {

struct MosquittoLibrary {
    decltype(&mosquitto_lib_init) lib_init;
    decltype(&mosquitto_new) make;
    decltype(&mosquitto_destroy) destroy;
    decltype(&mosquitto_threaded_set) threaded_set;
    decltype(&mosquitto_connect_callback_set) connect_callback_set;
    decltype(&mosquitto_disconnect_callback_set) disconnect_callback_set;
    decltype(&mosquitto_message_callback_set) message_callback_set;
    decltype(&mosquitto_publish_callback_set) publish_callback_set;
    decltype(&mosquitto_username_pw_set) username_pw_set;
    decltype(&mosquitto_tls_set) tls_set;
    decltype(&mosquitto_will_set) will_set;
    decltype(&mosquitto_connect_async) connect_async;
    decltype(&mosquitto_reconnect_async) reconnect_async;
    decltype(&mosquitto_loop) loop;
    decltype(&mosquitto_publish) publish;
    decltype(&mosquitto_subscribe) subscribe;
    decltype(&mosquitto_disconnect) disconnect;
    decltype(&mosquitto_strerror) strerror;
};

// Loaded and initialised once per process. Throws std::runtime_error("MQTT
// cannot load libmosquitto.so.1: the loader's reason") when libmosquitto is
// missing, and the next call tries again.
const MosquittoLibrary& mosquitto_library();

}  // namespace hl::mqtt
