#include "media/commands.h"

namespace hl::media {
void bind_commands(bridge::CommandTable&, const platform::ServiceContext&) {}
}  // namespace hl::media
