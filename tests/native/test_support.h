#pragma once
// Helpers shared by the native tests: a private temporary D per test, and a
// way to run dispatcher calls to completion on a GLib main loop.
#include <filesystem>
#include <string>

#include "bridge/dispatcher.h"

namespace hl::test {

// A fresh directory under the system temp dir, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Dispatches `request` and spins the default main context until the answer arrives.
bridge::Outcome call(bridge::Dispatcher& d, const std::string& request, int timeout_ms = 20000);

}  // namespace hl::test
