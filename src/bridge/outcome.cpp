#include "bridge/outcome.h"

namespace hl::bridge {

std::string Outcome::envelope() const {
    if (ok) {
        std::string out;
        out.reserve(body.size() + 7);
        out += "{\"ok\":";
        out += body;
        out += '}';
        return out;
    }
    nlohmann::json env = {{"err", body}};
    // Failure texts may quote raw bytes from the OS or ffmpeg; never throw on them.
    return env.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace hl::bridge
