#pragma once
// What serve mode and the media server need from the running application. Start-up
// hands it down, so platform code never reaches up into app/.
#include <functional>
#include <string>
#include <string_view>

#include "bridge/dispatcher.h"
#include "platform/runtime.h"
#include "platform/services.h"

namespace hl::platform {

struct AppShell {
    bridge::Dispatcher* dispatcher = nullptr;
    Runtime* runtime = nullptr;
    ServiceContext context;
    // The page's content security policy for a loopback media origin
    // ("http://127.0.0.1:PORT"), or "" when media share the page's origin.
    std::function<std::string(std::string_view media_origin)> content_security_policy;
};

}  // namespace hl::platform
