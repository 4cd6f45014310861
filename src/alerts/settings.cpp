/*
 * Turns alert settings into JSON and back, checking fields on the way in. read_settings parses the
 * text, then read() goes through it section by section with Section, which supplies fallbacks,
 * type checks and the field name for a refusal. A failed check throws Refused, so the first bad
 * field ends the read, and read_settings turns the exception into a refused result. Within a
 * channel the form of its values is checked first; whether a needed one is missing is asked last,
 * and only while the channel is on. Stored secrets come in separately as AlertSecrets.
 */
#include "alerts/settings.h"

#include <optional>
#include <regex>
#include <stdexcept>

namespace hl::alerts {

using nlohmann::json;
using nlohmann::ordered_json;

// The braces fill AlertSecrets by position, so this order must follow its members. All three are
// strings, and a swap would compile without complaint.
AlertSecrets secrets_of(const AlertSettings& s) { return {s.ntfy.token, s.gotify.token, s.mqtt.password}; }

// With `masked` false the output has no secret members, and read_settings then takes them from its
// `stored` argument; SettingsStore saves and loads through that pair.
ordered_json settings_json(const AlertSettings& s, bool masked) {
    auto secret = [](const std::string& value) {
        return value.empty() ? std::string() : std::string(kMaskedSecret);
    };
    ordered_json out;
    out["rule"] = {{"vocalizations", s.rule.vocalizations},
                   {"windowSeconds", s.rule.window_seconds},
                   {"cooldownMinutes", s.rule.cooldown_minutes},
                   {"quietMode", s.rule.quiet_mode},
                   {"alertOnFirstDetection", s.rule.alert_on_first_detection},
                   {"countActivity", s.rule.count_activity}};
    out["ntfy"] = {{"enabled", s.ntfy.enabled}, {"server", s.ntfy.server}, {"topic", s.ntfy.topic}};
    out["gotify"] = {{"enabled", s.gotify.enabled}, {"server", s.gotify.server}};
    out["webhook"] = {{"enabled", s.webhook.enabled}, {"url", s.webhook.url}};
    out["mqtt"] = {{"enabled", s.mqtt.enabled}, {"host", s.mqtt.host}, {"port", s.mqtt.port}, {"tls", s.mqtt.tls},
                   {"username", s.mqtt.username}};
    if (masked) {
        out["ntfy"]["token"] = secret(s.ntfy.token);
        out["gotify"]["token"] = secret(s.gotify.token);
        out["mqtt"]["password"] = secret(s.mqtt.password);
    }
    // ordered_json keeps insertion order, so these four wait until the password is in, which puts
    // it right after the username.
    out["mqtt"]["baseTopic"] = s.mqtt.base_topic;
    out["mqtt"]["discovery"] = s.mqtt.discovery;
    out["mqtt"]["discoveryPrefix"] = s.mqtt.discovery_prefix;
    out["mqtt"]["allowSessionControl"] = s.mqtt.allow_session_control;
    out["desktop"] = {{"enabled", s.desktop.enabled}};
    return out;
}

namespace {

// Thrown inside the reader and answered as the refusal's reason.
struct Refused {
    std::string reason;
};

// The replace handler turns invalid UTF-8 into U+FFFD. The default one would throw a json
// exception, which read_settings does not catch around read().
std::string shown(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

[[noreturn]] void refuse(const std::string& field, const std::string& rule) { throw Refused{field + ": " + rule}; }

// Quotes the refused value: "rule.windowSeconds: must be a whole number from 10 to 600 (got 5)".
// check_token and the password's content checks use the form above, which leaves the value out of
// the reason.
[[noreturn]] void refuse(const std::string& field, const std::string& rule, const json& got) {
    throw Refused{field + ": " + rule + " (got " + shown(got) + ")"};
}

bool has_control_or_space(std::string_view text) {
    // The unsigned type matters: as signed chars, the bytes of UTF-8 letters are negative and
    // would count as control characters.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return true;
    return false;
}

bool has_control(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// Strips blanks and tabs only; a line break stays and is left for the later checks to refuse. "
// home " has first 1 and last 4, giving substr(1, 4).
std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Why `url` is not an address a channel can send to, or nothing. Plain http
// and loopback hosts are fine: home servers are the common case. A server
// (`server`) is the base the channel's own path is added to, so it carries no
// query or fragment.
std::optional<std::string> url_problem(std::string_view url, bool server) {
    if (has_control_or_space(url)) return "must not contain spaces or control characters";
    const auto colon = url.find("://");
    // Without "://" the scheme is cut to length 0, since substr(0, npos) would copy the whole
    // text.
    std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (colon == std::string_view::npos || (scheme != "http" && scheme != "https"))
        return "must be an http:// or https:// address";
    std::string_view rest = url.substr(colon + 3);
    const auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    // The search covers the authority alone, so an @ in the path is accepted. settings_json writes
    // addresses unmasked, so a password in one would be readable there.
    if (authority.find('@') != std::string_view::npos) return "must not carry a user name or password";
    std::string_view host = authority, port;
    bool has_port = false;
    // An IPv6 address has colons of its own, so the brackets must delimit the host before a port
    // is looked for: "[::1]:8080" gives close 4, host "[::1]" and port "8080".
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return "has an unclosed [ in its host";
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return "has something after its host's ]";
            port = after.substr(1);
            has_port = true;
        }
        if (host.size() <= 2) return "names no host";
    } else {
        // An IPv6 address without brackets fails below: "::1" splits at its last colon into host
        // ":" and port "1", and a colon is not an accepted host character.
        const auto port_at = authority.rfind(':');
        if (port_at != std::string_view::npos) {
            host = authority.substr(0, port_at);
            port = authority.substr(port_at + 1);
            has_port = true;
        }
        if (host.empty()) return "names no host";
        // Bytes from 0x80 up pass, which lets host names written in UTF-8 through.
        for (unsigned char c : host)
            if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~' || c == '%' || c >= 0x80))
                return "has a host name with characters a host cannot have";
    }
    if (has_port) {
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
            return "has an invalid port";
        // At most five digits get here, so stoi sees 99999 at worst and cannot throw.
        const int number = std::stoi(std::string(port));
        if (number < 1 || number > 65535) return "has a port outside 1–65535";
    }
    if (server && authority_end != std::string_view::npos && rest.find_first_of("?#") != std::string_view::npos)
        return "must be the server's address alone, without ?… or #…";
    return std::nullopt;
}

// Why `topic` cannot be the start of MQTT topics, or nothing. Wildcards
// cannot be published to, and a leading or trailing "/" makes an empty level.
std::optional<std::string> topic_problem(std::string_view topic) {
    if (has_control(topic)) return "must not contain control characters";
    if (topic.find_first_of("+#") != std::string_view::npos) return "must not contain + or #";
    // front() and back() are undefined on an empty view, so callers must rule that out first, as
    // read() does.
    if (topic.front() == '/') return "must not start with /";
    if (topic.back() == '/') return "must not end with /";
    if (topic.size() > 128) return "must be at most 128 characters";
    return std::nullopt;
}

// One section of the settings ("ntfy"), read member by member with the
// section's name before each refusal.
class Section {
public:
    // Keeps a pointer into `root`, not a copy, so `root` must outlive the Section. An absent
    // section leaves value_ null and the getters answer their fallbacks; a section given as JSON
    // null is refused.
    Section(const json& root, std::string name) : name_(std::move(name)) {
        if (root.contains(name_)) {
            const json& value = root.at(name_);
            if (!value.is_object()) refuse(name_, "must be an object", value);
            value_ = &value;
        }
    }

    std::string field(const char* member) const { return name_ + "." + member; }

    bool boolean(const char* member, bool fallback) const {
        const json* v = find(member);
        if (!v) return fallback;
        // Nothing is converted: 1 and "true" are refused.
        if (!v->is_boolean()) refuse(field(member), "must be true or false", *v);
        return v->get<bool>();
    }

    int integer(const char* member, int fallback, int low, int high) const {
        const json* v = find(member);
        if (!v) return fallback;
        const std::string rule = "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        // 3.0 parses as a floating-point number and is refused, though its value is whole.
        if (!v->is_number_integer()) refuse(field(member), rule, *v);
        // The range is tested on 64 bits, before narrowing: 4294967299 cast to int first would
        // become 3 and pass as a count of vocalizations. An unsigned value too big for int64 turns
        // negative, below the smallest `low` used here, 0.
        const auto n = v->get<std::int64_t>();
        if (n < low || n > high) refuse(field(member), rule, *v);
        return static_cast<int>(n);
    }

    std::string text(const char* member, const std::string& fallback) const {
        const json* v = find(member);
        if (!v) return fallback;
        if (!v->is_string()) refuse(field(member), "must be a text", *v);
        return trimmed(v->get<std::string>());
    }

    // Left out or masked: the stored one; "" clears it.
    std::string secret(const char* member, const std::string& stored) const {
        const json* v = find(member);
        if (!v) return stored;
        if (!v->is_string()) refuse(field(member), "must be a text", *v);
        // Not trimmed, unlike text(): a blank in a token is then refused by check_token, and one
        // in the MQTT password is kept as part of it.
        const std::string given = v->get<std::string>();
        return given == kMaskedSecret ? stored : given;
    }

private:
    // Null means that the section or the member is absent. A member set to JSON null is found, and
    // its getter refuses it for its type.
    const json* find(const char* member) const {
        if (!value_) return nullptr;
        auto it = value_->find(member);
        return it == value_->end() ? nullptr : &*it;
    }

    std::string name_;
    const json* value_ = nullptr;
};

// Empty passes, since a channel that is off may have no address; require() refuses it once the
// channel is on.
void check_url(const Section& s, const char* member, const std::string& url, bool server) {
    if (url.empty()) return;
    if (auto problem = url_problem(url, server)) refuse(s.field(member), *problem, json(url));
}

// Tokens travel in a header: a printable ASCII word, so none can end it.
void check_token(const Section& s, const char* member, const std::string& token) {
    for (unsigned char c : token)
        if (c <= 0x20 || c >= 0x7f) refuse(s.field(member), "may hold only printable ASCII characters without spaces");
    if (token.size() > 1024) refuse(s.field(member), "must be at most 1024 characters");
}

// text() has already trimmed its values, so a server made of blanks alone counts as missing.
void require(const Section& s, const char* member, const std::string& value, const char* channel) {
    if (value.empty()) refuse(s.field(member), std::string("needed while ") + channel + " is on");
}

AlertSettings read(const json& root, const AlertSecrets& stored) {
    if (!root.is_object()) throw Refused{"the alert settings must be an object"};
    // Starts from the struct defaults, so a member passed as its own fallback keeps its default
    // when the JSON lacks it. Members with unknown names are passed over.
    AlertSettings out;

    const Section rule(root, "rule");
    out.rule.vocalizations = rule.integer("vocalizations", out.rule.vocalizations, 1, 10);
    out.rule.window_seconds = rule.integer("windowSeconds", out.rule.window_seconds, 10, 600);
    out.rule.cooldown_minutes = rule.integer("cooldownMinutes", out.rule.cooldown_minutes, 0, 120);
    out.rule.quiet_mode = rule.boolean("quietMode", out.rule.quiet_mode);
    out.rule.alert_on_first_detection = rule.boolean("alertOnFirstDetection", out.rule.alert_on_first_detection);
    out.rule.count_activity = rule.boolean("countActivity", out.rule.count_activity);

    const Section ntfy(root, "ntfy");
    auto& n = out.ntfy;
    n.enabled = ntfy.boolean("enabled", n.enabled);
    n.server = ntfy.text("server", n.server);
    n.topic = ntfy.text("topic", n.topic);
    n.token = ntfy.secret("token", stored.ntfy_token);
    check_url(ntfy, "server", n.server, true);
    // Static, so the pattern is compiled once. regex_match must cover the whole topic, so "dogs/1"
    // is refused.
    static const std::regex kTopic("[A-Za-z0-9_-]{1,64}");
    if (!n.topic.empty() && !std::regex_match(n.topic, kTopic))
        refuse(ntfy.field("topic"), "must be 1 to 64 letters, digits, - or _", json(n.topic));
    check_token(ntfy, "token", n.token);
    if (n.enabled) {
        require(ntfy, "server", n.server, "ntfy");
        require(ntfy, "topic", n.topic, "ntfy");
    }

    const Section gotify(root, "gotify");
    auto& g = out.gotify;
    g.enabled = gotify.boolean("enabled", g.enabled);
    g.server = gotify.text("server", g.server);
    g.token = gotify.secret("token", stored.gotify_token);
    check_url(gotify, "server", g.server, true);
    check_token(gotify, "token", g.token);
    if (g.enabled) {
        require(gotify, "server", g.server, "Gotify");
        require(gotify, "token", g.token, "Gotify");
    }

    const Section webhook(root, "webhook");
    auto& w = out.webhook;
    w.enabled = webhook.boolean("enabled", w.enabled);
    w.url = webhook.text("url", w.url);
    check_url(webhook, "url", w.url, false);
    if (w.enabled) require(webhook, "url", w.url, "the webhook");

    const Section mqtt(root, "mqtt");
    auto& m = out.mqtt;
    m.enabled = mqtt.boolean("enabled", m.enabled);
    m.host = mqtt.text("host", m.host);
    m.port = mqtt.integer("port", m.port, 1, 65535);
    m.tls = mqtt.boolean("tls", m.tls);
    m.username = mqtt.text("username", m.username);
    m.password = mqtt.secret("password", stored.mqtt_password);
    m.base_topic = mqtt.text("baseTopic", m.base_topic);
    m.discovery = mqtt.boolean("discovery", m.discovery);
    m.discovery_prefix = mqtt.text("discoveryPrefix", m.discovery_prefix);
    m.allow_session_control = mqtt.boolean("allowSessionControl", m.allow_session_control);
    if (!m.host.empty()) {
        if (m.host.find("://") != std::string::npos)
            refuse(mqtt.field("host"), "must be the broker's host name or address, without a scheme", json(m.host));
        if (has_control_or_space(m.host) || m.host.find('/') != std::string::npos)
            refuse(mqtt.field("host"), "must be a host name or address", json(m.host));
        if (m.host.size() > 253) refuse(mqtt.field("host"), "must be at most 253 characters");
    }
    if (has_control(m.username)) refuse(mqtt.field("username"), "must not contain control characters");
    if (m.username.size() > 256) refuse(mqtt.field("username"), "must be at most 256 characters");
    // Looser than check_token: blanks and non-ASCII characters are allowed in a password.
    if (has_control(m.password)) refuse(mqtt.field("password"), "must not contain control characters");
    if (m.password.size() > 1024) refuse(mqtt.field("password"), "must be at most 1024 characters");
    if (!m.base_topic.empty())
        if (auto problem = topic_problem(m.base_topic)) refuse(mqtt.field("baseTopic"), *problem, json(m.base_topic));
    if (!m.discovery_prefix.empty())
        if (auto problem = topic_problem(m.discovery_prefix))
            refuse(mqtt.field("discoveryPrefix"), *problem, json(m.discovery_prefix));
    if (m.enabled) {
        require(mqtt, "host", m.host, "MQTT");
        require(mqtt, "baseTopic", m.base_topic, "MQTT");
        // Discovery is on by default, so MQTT with a cleared prefix is refused unless discovery is
        // switched off as well.
        if (m.discovery) require(mqtt, "discoveryPrefix", m.discovery_prefix, "MQTT discovery");
    }

    const Section desktop(root, "desktop");
    out.desktop.enabled = desktop.boolean("enabled", out.desktop.enabled);
    return out;
}

}  // namespace

base::Parsed<AlertSettings> read_settings(std::string_view json_text, const AlertSecrets& stored) {
    // Must live as long as read() runs, because its Sections point into this value.
    json root;
    try {
        root = json::parse(json_text);
    } catch (const json::exception&) {
        // A fixed text, because the parser's own message can quote the input, which may hold
        // secrets.
        return base::Parsed<AlertSettings>::refused("the alert settings are not valid JSON");
    }
    try {
        return base::Parsed<AlertSettings>::ok(read(root, stored));
    } catch (const Refused& r) {
        return base::Parsed<AlertSettings>::refused(r.reason);
    }
}

}  // namespace hl::alerts
