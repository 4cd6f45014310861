#include "alerts/settings_store.h"

#include <sys/stat.h>

#include <optional>
#include <stdexcept>

#include "base/file_io.h"

namespace hl::alerts {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The file's text, or nothing when it does not exist.
std::optional<std::string> read_if_present(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec) && !ec) return std::nullopt;
    try {
        return base::read_file(file);
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot read " + file.string() + ": " + e.what());
    }
}

AlertSecrets read_secrets(const fs::path& file) {
    auto text = read_if_present(file);
    if (!text) return {};
    // Widened by hand or by a copy: others could read the tokens; tighten it quietly.
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 0077) != 0) ::chmod(file.c_str(), 0600);
    try {
        const json j = json::parse(*text);
        AlertSecrets s;
        s.ntfy_token = j.value("ntfyToken", "");
        s.gotify_token = j.value("gotifyToken", "");
        s.mqtt_password = j.value("mqttPassword", "");
        return s;
    } catch (const json::exception&) {
        // Never the text itself: it is the secrets.
        throw std::runtime_error(file.string() + " does not hold the alert secrets");
    }
}

}  // namespace

SettingsStore::SettingsStore(const fs::path& data_dir)
    : settings_file_(data_dir / kSettingsFile), secrets_file_(data_dir / kSecretsFile) {}

AlertSecrets SettingsStore::load_secrets() const { return read_secrets(secrets_file_); }

AlertSettings SettingsStore::load() const {
    const AlertSecrets secrets = read_secrets(secrets_file_);
    const auto text = read_if_present(settings_file_);
    // The settings file carries no secret member, so each keeps the stored one.
    auto parsed = read_settings(text ? *text : "{}", secrets);
    if (!parsed) throw std::runtime_error(settings_file_.string() + " does not hold alert settings: " + parsed.reason());
    return parsed.value();
}

void SettingsStore::save(const AlertSettings& settings) const {
    const AlertSecrets s = secrets_of(settings);
    const json secrets = {{"ntfyToken", s.ntfy_token}, {"gotifyToken", s.gotify_token}, {"mqttPassword", s.mqtt_password}};
    base::StagedFile secrets_file(secrets_file_, secrets.dump() + "\n", 0600);
    base::StagedFile settings_file(settings_file_, settings_json(settings, false).dump(2) + "\n", 0644);
    secrets_file.commit();
    settings_file.commit();
}

}  // namespace hl::alerts
