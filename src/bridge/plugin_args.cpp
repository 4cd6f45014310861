#include "bridge/plugin_args.h"

#include <stdexcept>

namespace hl::bridge {

const std::string& text_arg(const nlohmann::json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) throw std::invalid_argument(std::string("missing or invalid `") + key + "`");
    return it->get_ref<const std::string&>();
}

}  // namespace hl::bridge
