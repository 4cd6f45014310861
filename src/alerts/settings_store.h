#pragma once
// Where the alert settings live: the settings without their secrets in
// D/alert_settings.json, the secrets (the ntfy and Gotify tokens, the MQTT
// password) in D/alert_secrets.json, mode 0600 from the moment it exists.
// Neither the database nor the page's storage ever holds a secret.
#include <filesystem>
#include <string_view>

#include "alerts/settings.h"

namespace hl::alerts {

inline constexpr std::string_view kSettingsFile = "alert_settings.json";
inline constexpr std::string_view kSecretsFile = "alert_secrets.json";

class SettingsStore {
public:
    explicit SettingsStore(const std::filesystem::path& data_dir);

    // The stored settings with their secrets; the defaults when nothing was
    // saved. Throws std::runtime_error naming the file that cannot be read or
    // does not hold settings.
    AlertSettings load() const;
    // The secrets alone (none when the file is missing); throws like load().
    AlertSecrets load_secrets() const;

    // Replaces both files, all or nothing: both are written and flushed
    // before either is renamed into place.
    void save(const AlertSettings&) const;

    const std::filesystem::path& settings_file() const { return settings_file_; }
    const std::filesystem::path& secrets_file() const { return secrets_file_; }

private:
    std::filesystem::path settings_file_;
    std::filesystem::path secrets_file_;
};

}  // namespace hl::alerts
