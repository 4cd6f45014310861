#include "mqtt/mosquitto_library.h"

#include <stdexcept>

#include "base/loaded_library.h"

namespace hl::mqtt {

namespace {

// The soname of the libmosquitto ABI the header belongs to (1.x and 2.x alike).
constexpr const char* kSoname = "libmosquitto.so.1";

MosquittoLibrary load() {
    static const base::LoadedLibrary lib(kSoname, "MQTT");
    MosquittoLibrary m{};
    lib.bind(m.lib_init, "mosquitto_lib_init");
    lib.bind(m.make, "mosquitto_new");
    lib.bind(m.destroy, "mosquitto_destroy");
    lib.bind(m.threaded_set, "mosquitto_threaded_set");
    lib.bind(m.connect_callback_set, "mosquitto_connect_callback_set");
    lib.bind(m.disconnect_callback_set, "mosquitto_disconnect_callback_set");
    lib.bind(m.message_callback_set, "mosquitto_message_callback_set");
    lib.bind(m.publish_callback_set, "mosquitto_publish_callback_set");
    lib.bind(m.username_pw_set, "mosquitto_username_pw_set");
    lib.bind(m.tls_set, "mosquitto_tls_set");
    lib.bind(m.will_set, "mosquitto_will_set");
    lib.bind(m.connect_async, "mosquitto_connect_async");
    lib.bind(m.reconnect_async, "mosquitto_reconnect_async");
    lib.bind(m.loop, "mosquitto_loop");
    lib.bind(m.publish, "mosquitto_publish");
    lib.bind(m.subscribe, "mosquitto_subscribe");
    lib.bind(m.disconnect, "mosquitto_disconnect");
    lib.bind(m.strerror, "mosquitto_strerror");
    if (m.lib_init() != MOSQ_ERR_SUCCESS) throw std::runtime_error(lib.cannot_load() + ": its set-up failed");
    return m;
}

}  // namespace

const MosquittoLibrary& mosquitto_library() {
    // A failed load throws out of the initialiser, so the next call tries again.
    static const MosquittoLibrary m = load();
    return m;
}

}  // namespace hl::mqtt
