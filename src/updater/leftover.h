#pragma once
// A file or folder a step of the update made, removed when the step ends
// unless the step kept it: a refused download or a failed unpack leaves
// nothing on disk, whichever line threw.
#include <filesystem>
#include <system_error>

namespace hl::updater {

class Leftover {
public:
    explicit Leftover(std::filesystem::path path) : path_(std::move(path)) {}
    ~Leftover() {
        std::error_code ec;
        if (!kept_) std::filesystem::remove_all(path_, ec);
    }
    Leftover(const Leftover&) = delete;
    Leftover& operator=(const Leftover&) = delete;

    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

}  // namespace hl::updater
