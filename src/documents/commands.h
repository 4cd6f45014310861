#pragma once
// The documents the core draws for the page: the trainer's one-page PDF.
#include <memory>

#include "base/file_scope.h"
#include "bridge/command_table.h"

namespace hl::documents {

void bind_commands(bridge::CommandTable& table, std::shared_ptr<base::FileScope> files);

}  // namespace hl::documents
