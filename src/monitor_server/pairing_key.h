#pragma once
// The pairing key: a random 128-bit secret, kept in the data directory so a
// phone paired by the QR code stays paired across restarts. Every route but
// the logo asks for it, in the `key` query parameter or in the cookie the
// phone page sets.
#include <filesystem>
#include <string>
#include <string_view>

namespace hl::monitor_server {

inline constexpr std::string_view kPairingKeyFile = "monitor_pairing_key";
inline constexpr std::string_view kPairingCookie = "houndlog_monitor_key";

// 32 lowercase hex digits from the system's random source.
std::string new_pairing_key();

// A stored key is exactly 32 lowercase hex digits.
bool is_pairing_key(std::string_view text);

struct LoadedKey {
    std::string key;
    // Empty, or what went wrong with the file (the key is then kept for this
    // run only). Never contains the key.
    std::string problem;
};

// Reads the key from `path`, or creates it there (mode 0600) when the file is
// missing or does not hold a key.
LoadedKey load_or_create_pairing_key(const std::filesystem::path& path);

// A new key, stored at `path` in place of the old one. Throws
// std::runtime_error naming the file and the system's reason when it cannot
// be stored: a key kept for this run only would let the old one pair again
// at the next start.
std::string replace_pairing_key(const std::filesystem::path& path);

}  // namespace hl::monitor_server
