// The alert settings: every field's check against a table of values the page
// could send, the secrets' keep/clear rule, and the two files they live in
// (the secrets' one mode 0600 and the only place a secret is written).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "alerts/alert_service.h"
#include "alerts/settings.h"
#include "alerts/settings_store.h"
#include "base/file_io.h"
#include "test_support.h"

namespace hl {
namespace {

namespace fs = std::filesystem;
using alerts::AlertSecrets;
using nlohmann::json;

// A missing file gives 0, which no check here expects, so a file that was not written fails the
// mode test too. The mask 0777 keeps the permission bits and drops the file type and special bits.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// The reason `settings` is refused with, "" when it is taken.
std::string refusal(const json& settings, const AlertSecrets& stored = {}) {
    // Sends the settings through text because read_settings takes what the page would post.
    // reason() is read only on a refusal; an accepted value gives the empty string the table uses
    // for success.
    auto parsed = alerts::read_settings(settings.dump(), stored);
    return parsed ? "" : parsed.reason();
}

TEST(AlertSettings, NothingGivenMeansTheDefaults) {
    auto parsed = alerts::read_settings("{}", {});
    ASSERT_TRUE(parsed) << parsed.reason();
    const json expected = json::parse(R"({
      "rule":{"vocalizations":3,"windowSeconds":60,"cooldownMinutes":10,"quietMode":false,"alertOnFirstDetection":false,
              "countActivity":false},
      "ntfy":{"enabled":false,"server":"https://ntfy.sh","topic":"","token":""},
      "gotify":{"enabled":false,"server":"","token":""},
      "webhook":{"enabled":false,"url":""},
      "mqtt":{"enabled":false,"host":"","port":1883,"tls":false,"username":"","password":"","baseTopic":"houndlog",
              "discovery":true,"discoveryPrefix":"homeassistant","allowSessionControl":false},
      "desktop":{"enabled":false}})");
    // With true the secrets' members are part of the output, empty here as none is stored. Parsing
    // the dumped text gives a plain json value, so member order does not affect the comparison.
    EXPECT_EQ(json::parse(alerts::settings_json(parsed.value(), true).dump()), expected);
}

TEST(AlertSettings, EachFieldIsCheckedAndARefusalNamesIt) {
    struct Case {
        // Holds only the members under test; the rest take their defaults. So ntfy switched on
        // with an empty topic is refused for the topic alone, as its server has a default, and
        // MQTT switched on needs only a host, as baseTopic defaults to houndlog.
        json settings;
        // The whole text is compared, including the field's path and, where it is quoted back, the
        // value as JSON: the number 3.5 shows bare, the string 3 in quotes. Refused tokens are
        // named without their value, so that a message does not give a secret away.
        std::string refused;  // "" when accepted
    };
    const std::string on_ntfy = R"("enabled":true,"server":"https://ntfy.sh","topic":"rex")";
    // Ranges include both ends: 10 and 600 pass for windowSeconds, 9 and 601 do not. Format checks
    // apply even while a channel is off, but an empty field is refused only when the channel is on
    // and uses it: discoveryPrefix may be empty once discovery is false. A port must be a number
    // before its range counts, so 80a is invalid while 0 is out of range.
    const Case cases[] = {
        // The rule's ranges, both edges and one past each.
        {{{"rule", {{"vocalizations", 1}}}}, ""},
        {{{"rule", {{"vocalizations", 10}}}}, ""},
        {{{"rule", {{"vocalizations", 0}}}}, "rule.vocalizations: must be a whole number from 1 to 10 (got 0)"},
        {{{"rule", {{"vocalizations", 11}}}}, "rule.vocalizations: must be a whole number from 1 to 10 (got 11)"},
        {{{"rule", {{"vocalizations", 3.5}}}}, "rule.vocalizations: must be a whole number from 1 to 10 (got 3.5)"},
        {{{"rule", {{"vocalizations", "3"}}}}, "rule.vocalizations: must be a whole number from 1 to 10 (got \"3\")"},
        {{{"rule", {{"windowSeconds", 10}}}}, ""},
        {{{"rule", {{"windowSeconds", 600}}}}, ""},
        {{{"rule", {{"windowSeconds", 9}}}}, "rule.windowSeconds: must be a whole number from 10 to 600 (got 9)"},
        {{{"rule", {{"windowSeconds", 601}}}}, "rule.windowSeconds: must be a whole number from 10 to 600 (got 601)"},
        {{{"rule", {{"cooldownMinutes", 0}}}}, ""},
        {{{"rule", {{"cooldownMinutes", 120}}}}, ""},
        {{{"rule", {{"cooldownMinutes", -1}}}}, "rule.cooldownMinutes: must be a whole number from 0 to 120 (got -1)"},
        {{{"rule", {{"cooldownMinutes", 121}}}}, "rule.cooldownMinutes: must be a whole number from 0 to 120 (got 121)"},
        {{{"rule", {{"quietMode", "yes"}}}}, "rule.quietMode: must be true or false (got \"yes\")"},
        {{{"rule", {{"countActivity", true}}}}, ""},
        {{{"rule", {{"countActivity", 1}}}}, "rule.countActivity: must be true or false (got 1)"},
        {{{"ntfy", 5}}, "ntfy: must be an object (got 5)"},
        // Server addresses: home servers on plain http and loopback are fine.
        {{{"ntfy", {{"server", "http://192.168.1.5:8080"}}}}, ""},
        {{{"ntfy", {{"server", "http://127.0.0.1:2586/"}}}}, ""},
        {{{"ntfy", {{"server", "http://[::1]:80"}}}}, ""},
        {{{"ntfy", {{"server", "http://[::1]/ntfy"}}}}, ""},
        {{{"ntfy", {{"server", "http://[::1"}}}}, "ntfy.server: has an unclosed [ in its host (got \"http://[::1\")"},
        {{{"ntfy", {{"server", "http://ntfy_lan!/"}}}},
         "ntfy.server: has a host name with characters a host cannot have (got \"http://ntfy_lan!/\")"},
        {{{"ntfy", {{"server", "HTTPS://ntfy.example/sub/path"}}}}, ""},
        {{{"ntfy", {{"server", "ftp://ntfy.example"}}}},
         "ntfy.server: must be an http:// or https:// address (got \"ftp://ntfy.example\")"},
        {{{"ntfy", {{"server", "ntfy.sh"}}}}, "ntfy.server: must be an http:// or https:// address (got \"ntfy.sh\")"},
        {{{"ntfy", {{"server", "https://ntfy.sh/?up=1"}}}},
         "ntfy.server: must be the server's address alone, without ?… or #… (got \"https://ntfy.sh/?up=1\")"},
        {{{"ntfy", {{"server", "https://me:pw@ntfy.sh"}}}},
         "ntfy.server: must not carry a user name or password (got \"https://me:pw@ntfy.sh\")"},
        {{{"ntfy", {{"server", "https://ntfy.sh:0"}}}}, "ntfy.server: has a port outside 1–65535 (got \"https://ntfy.sh:0\")"},
        {{{"ntfy", {{"server", "https://ntfy.sh:80a"}}}}, "ntfy.server: has an invalid port (got \"https://ntfy.sh:80a\")"},
        {{{"ntfy", {{"server", "https://nt fy.sh"}}}},
         "ntfy.server: must not contain spaces or control characters (got \"https://nt fy.sh\")"},
        {{{"ntfy", {{"server", "http:///x"}}}}, "ntfy.server: names no host (got \"http:///x\")"},
        // Topics: checked whenever given, required only while ntfy is on.
        {{{"ntfy", {{"topic", std::string(64, 'a')}}}}, ""},
        {{{"ntfy", {{"topic", "rex_home-1"}}}}, ""},
        {{{"ntfy", {{"topic", std::string(65, 'a')}}}},
         "ntfy.topic: must be 1 to 64 letters, digits, - or _ (got \"" + std::string(65, 'a') + "\")"},
        {{{"ntfy", {{"topic", "rex/home"}}}}, "ntfy.topic: must be 1 to 64 letters, digits, - or _ (got \"rex/home\")"},
        {{{"ntfy", {{"enabled", true}, {"topic", ""}}}}, "ntfy.topic: needed while ntfy is on"},
        {{{"ntfy", {{"enabled", true}, {"server", ""}, {"topic", "rex"}}}}, "ntfy.server: needed while ntfy is on"},
        {json::parse("{\"ntfy\":{" + on_ntfy + "}}"), ""},
        // A token travels in a header: nothing in it may end the header.
        {json::parse("{\"ntfy\":{" + on_ntfy + ",\"token\":\"tk_abc\"}}"), ""},
        {{{"ntfy", {{"token", "tk_a\r\nX-Evil: 1"}}}}, "ntfy.token: may hold only printable ASCII characters without spaces"},
        {{{"ntfy", {{"token", "tk a"}}}}, "ntfy.token: may hold only printable ASCII characters without spaces"},
        {{{"gotify", {{"enabled", true}, {"server", "http://gotify.lan"}}}}, "gotify.token: needed while Gotify is on"},
        {{{"gotify", {{"enabled", true}, {"token", "AbC.1"}}}}, "gotify.server: needed while Gotify is on"},
        {{{"gotify", {{"enabled", true}, {"server", "http://gotify.lan"}, {"token", "AbC.1"}}}}, ""},
        {{{"webhook", {{"url", "https://hooks.example/api/webhook/abc?x=1#top"}}}}, ""},
        {{{"webhook", {{"url", "javascript:alert(1)"}}}},
         "webhook.url: must be an http:// or https:// address (got \"javascript:alert(1)\")"},
        {{{"webhook", {{"enabled", true}}}}, "webhook.url: needed while the webhook is on"},
        // MQTT.
        {{{"mqtt", {{"port", 1}}}}, ""},
        {{{"mqtt", {{"port", 65535}}}}, ""},
        {{{"mqtt", {{"port", 0}}}}, "mqtt.port: must be a whole number from 1 to 65535 (got 0)"},
        {{{"mqtt", {{"port", 65536}}}}, "mqtt.port: must be a whole number from 1 to 65535 (got 65536)"},
        {{{"mqtt", {{"host", "mqtt://broker.lan"}}}},
         "mqtt.host: must be the broker's host name or address, without a scheme (got \"mqtt://broker.lan\")"},
        {{{"mqtt", {{"host", "bro ker"}}}}, "mqtt.host: must be a host name or address (got \"bro ker\")"},
        {{{"mqtt", {{"enabled", true}}}}, "mqtt.host: needed while MQTT is on"},
        {{{"mqtt", {{"baseTopic", "home/dogs/houndlog"}}}}, ""},
        {{{"mqtt", {{"baseTopic", "home/+/houndlog"}}}}, "mqtt.baseTopic: must not contain + or # (got \"home/+/houndlog\")"},
        {{{"mqtt", {{"baseTopic", "houndlog/#"}}}}, "mqtt.baseTopic: must not contain + or # (got \"houndlog/#\")"},
        {{{"mqtt", {{"baseTopic", "/houndlog"}}}}, "mqtt.baseTopic: must not start with / (got \"/houndlog\")"},
        {{{"mqtt", {{"baseTopic", "houndlog/"}}}}, "mqtt.baseTopic: must not end with / (got \"houndlog/\")"},
        {{{"mqtt", {{"enabled", true}, {"host", "broker.lan"}, {"baseTopic", ""}}}}, "mqtt.baseTopic: needed while MQTT is on"},
        {{{"mqtt", {{"discoveryPrefix", "ha+"}}}}, "mqtt.discoveryPrefix: must not contain + or # (got \"ha+\")"},
        {{{"mqtt", {{"enabled", true}, {"host", "broker.lan"}, {"discoveryPrefix", ""}}}},
         "mqtt.discoveryPrefix: needed while MQTT discovery is on"},
        {{{"mqtt", {{"enabled", true}, {"host", "broker.lan"}, {"discovery", false}, {"discoveryPrefix", ""}}}}, ""},
        {{{"mqtt", {{"username", "dog\nowner"}}}}, "mqtt.username: must not contain control characters"},
        {{{"desktop", {{"enabled", true}}}}, ""},
        {{{"desktop", {{"enabled", "yes"}}}}, "desktop.enabled: must be true or false (got \"yes\")"},
        {json::array(), "the alert settings must be an object"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.settings), c.refused) << c.settings.dump();
    EXPECT_EQ(alerts::read_settings("{\"rule\":", {}).reason(), "the alert settings are not valid JSON");
}

TEST(AlertSettings, AMaskedOrMissingSecretKeepsTheStoredOneAndEmptyClearsIt) {
    const AlertSecrets stored{"tk_stored", "gotify_stored", "mqtt_stored"};
    struct Case {
        const char* what;
        // A JSON null only marks the case here; it is not sent. The eight asterisks are what the
        // page is shown for a stored secret and so what it sends back untouched.
        json given;  // the value of each secret member, or null to leave it out
        std::string expected;
    };
    const Case cases[] = {
        {"left out", nullptr, "stored"},
        {"masked", "********", "stored"},
        {"cleared", "", ""},
        {"replaced", "new_1", "new_1"},
    };
    for (const auto& c : cases) {
        // The sections are there even when the secret is left out, so that case tests a missing
        // member, not a missing section. All three channels stay off by default, which is why
        // clearing a secret is accepted.
        json settings = {{"ntfy", json::object()}, {"gotify", json::object()}, {"mqtt", json::object()}};
        if (!c.given.is_null()) {
            settings["ntfy"]["token"] = c.given;
            settings["gotify"]["token"] = c.given;
            settings["mqtt"]["password"] = c.given;
        }
        auto parsed = alerts::read_settings(settings.dump(), stored);
        ASSERT_TRUE(parsed) << c.what << ": " << parsed.reason();
        const auto& s = parsed.value();
        // The word stored in the table is a marker, replaced by the channel's own stored value;
        // other expectations are taken literally. For new_1 all three must read new_1, for left
        // out they must read tk_stored, gotify_stored and mqtt_stored.
        auto want = [&](const std::string& kept) { return c.expected == "stored" ? kept : c.expected; };
        EXPECT_EQ(s.ntfy.token, want("tk_stored")) << c.what;
        EXPECT_EQ(s.gotify.token, want("gotify_stored")) << c.what;
        EXPECT_EQ(s.mqtt.password, want("mqtt_stored")) << c.what;
        // Read back, a secret shows only whether there is one.
        const auto shown = alerts::settings_json(s, true);
        // The mask has one length whatever the secret is: new_1 and tk_stored both show as eight
        // asterisks, so the length is not given away. An empty string tells the page there is
        // none.
        EXPECT_EQ(shown["ntfy"]["token"], c.expected.empty() ? "" : "********") << c.what;
    }
    // A Gotify that is on needs a token: masking an absent one gives none.
    EXPECT_EQ(refusal({{"gotify", {{"enabled", true}, {"server", "http://g.lan"}, {"token", "********"}}}}),
              "gotify.token: needed while Gotify is on");
    // The same input passes once a Gotify token is stored, so the mask has to be replaced by the
    // stored value before the check that a switched-on channel has its token.
    EXPECT_EQ(refusal({{"gotify", {{"enabled", true}, {"server", "http://g.lan"}, {"token", "********"}}}},
                      {"", "kept", ""}),
              "");
}

class AlertSettingsFiles : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path settings_file() const { return dir.path() / alerts::kSettingsFile; }
    fs::path secrets_file() const { return dir.path() / alerts::kSecretsFile; }
};

TEST_F(AlertSettingsFiles, SecretsGoToTheirOwnOwnerOnlyFileAndReadBackMasked) {
    alerts::AlertService service(dir.path());
    // Nothing saved: the defaults, and no file made by reading them.
    EXPECT_EQ(service.settings()["ntfy"]["server"], "https://ntfy.sh");
    EXPECT_FALSE(fs::exists(settings_file()));
    EXPECT_FALSE(fs::exists(secrets_file()));

    // However loose the umask, the secrets are never readable by others.
    const mode_t old_umask = ::umask(0);
    // A umask of 0 takes no permission away, so 0600 can only come from the code that writes the
    // file. It holds for the whole process and is put back right after the save.
    const auto saved = service.save_settings(R"({"ntfy":{"enabled":true,"topic":"rex","token":"tk_secret_1"},
        "gotify":{"enabled":true,"server":"http://gotify.lan","token":"gotify_secret_2"},
        "mqtt":{"host":"broker.lan","password":"mqtt_secret_3"}})");
    ::umask(old_umask);
    EXPECT_EQ(mode_of(secrets_file()), 0600u);
    EXPECT_EQ(saved["ntfy"]["token"], "********");
    EXPECT_EQ(saved["gotify"]["token"], "********");
    EXPECT_EQ(saved["mqtt"]["password"], "********");

    const std::string settings_text = base::read_file(settings_file());
    const std::string secrets_text = base::read_file(secrets_file());
    for (const char* secret : {"tk_secret_1", "gotify_secret_2", "mqtt_secret_3"}) {
        // Searches the raw text and not certain members, so a secret that strays anywhere into the
        // settings file is found. The search in the secrets file shows it was stored at all;
        // without it, a lost secret would pass.
        EXPECT_EQ(settings_text.find(secret), std::string::npos) << secret << " in the settings file";
        EXPECT_NE(secrets_text.find(secret), std::string::npos) << secret << " not in the secrets file";
    }
    EXPECT_EQ(settings_text.find("********"), std::string::npos);
    const json on_disk = json::parse(settings_text);
    EXPECT_FALSE(on_disk["ntfy"].contains("token"));
    EXPECT_FALSE(on_disk["mqtt"].contains("password"));
    EXPECT_EQ(on_disk["ntfy"]["topic"], "rex");

    // Another run reads the same back: masked to the page, whole inside.
    alerts::AlertService again(dir.path());
    EXPECT_EQ(again.settings()["gotify"]["token"], "********");
    // The store gives the secrets whole, which the service's settings() does not. Each load()
    // reads the files again, so this one object also sees the saves that `again` makes below.
    alerts::SettingsStore store(dir.path());
    EXPECT_EQ(store.load().gotify.token, "gotify_secret_2");

    // Saving the masked text keeps each secret; "" clears one.
    again.save_settings(again.settings().dump());
    EXPECT_EQ(store.load().ntfy.token, "tk_secret_1");
    auto cleared = again.settings();
    // Only this member becomes empty; the other secrets go back as masks and are kept, as the MQTT
    // password shows. The last check reads the raw file, so the old token must be gone from disk
    // and not only from what is loaded.
    cleared["ntfy"]["token"] = "";
    EXPECT_EQ(again.save_settings(cleared.dump())["ntfy"]["token"], "");
    EXPECT_EQ(store.load().ntfy.token, "");
    EXPECT_EQ(store.load().mqtt.password, "mqtt_secret_3");
    EXPECT_EQ(base::read_file(secrets_file()).find("tk_secret_1"), std::string::npos);
}

TEST_F(AlertSettingsFiles, AFileSavedBeforeActivityCountedLoadsWithItOffAndKeepsItOnceOn) {
    // The settings file as written before the rule had countActivity.
    std::ofstream(settings_file()) << R"({"rule":{"vocalizations":4,"windowSeconds":30,"cooldownMinutes":5,)"
                                      R"("quietMode":false,"alertOnFirstDetection":true},"ntfy":{"enabled":false}})";
    alerts::SettingsStore store(dir.path());
    // A member missing from the stored file takes its default just as one missing from a request
    // does, so older files load without conversion. The 4 and true differ from the defaults 3 and
    // false, which shows that the file was really read.
    const auto old = store.load();
    EXPECT_FALSE(old.rule.count_activity);
    EXPECT_EQ(old.rule.vocalizations, 4);
    EXPECT_TRUE(old.rule.alert_on_first_detection);

    alerts::AlertService service(dir.path());
    EXPECT_EQ(service.save_settings(R"({"rule":{"countActivity":true}})")["rule"]["countActivity"], true);
    // The store was made before this save, yet reads true, so the value has come through the file
    // and not from the service's memory.
    EXPECT_TRUE(store.load().rule.count_activity);
}

TEST_F(AlertSettingsFiles, ARefusedSaveChangesNothing) {
    alerts::AlertService service(dir.path());
    service.save_settings(R"({"ntfy":{"enabled":true,"topic":"rex","token":"tk_1"},"rule":{"vocalizations":4}})");
    const std::string settings_before = base::read_file(settings_file()), secrets_before = base::read_file(secrets_file());

    try {
        // The token is valid and the port is not, so the whole request has to be checked before
        // either file is written. Saving the secrets first would leave tk_2 stored beside the old
        // settings.
        service.save_settings(R"({"ntfy":{"enabled":true,"topic":"rex","token":"tk_2"},"mqtt":{"port":0}})");
        ADD_FAILURE() << "a port of 0 was saved";
    } catch (const std::runtime_error& e) {
        // A refused save gives the bare reason, ready to show; a refused load puts the file's path
        // in front of the same reason.
        EXPECT_STREQ(e.what(), "mqtt.port: must be a whole number from 1 to 65535 (got 0)");
    }
    EXPECT_EQ(base::read_file(settings_file()), settings_before);
    EXPECT_EQ(base::read_file(secrets_file()), secrets_before);
    EXPECT_EQ(service.settings()["rule"]["vocalizations"], 4);
    EXPECT_EQ(alerts::SettingsStore(dir.path()).load().ntfy.token, "tk_1");
    EXPECT_FALSE(fs::exists(dir.path() / "alert_secrets.json.tmp"));
}

TEST_F(AlertSettingsFiles, AWidenedSecretsFileIsTightenedAndABrokenSettingsFileIsNamed) {
    alerts::SettingsStore store(dir.path());
    alerts::AlertSettings s;
    s.ntfy.token = "tk_1";
    store.save(s);
    ::chmod(secrets_file().c_str(), 0644);
    // load() also repairs the file's mode, so the order matters: 0644 is set, the secret is read,
    // and only then is 0600 checked.
    EXPECT_EQ(store.load().ntfy.token, "tk_1");
    EXPECT_EQ(mode_of(secrets_file()), 0600u);

    // The temporary stream is closed at the end of the statement, so load() sees the complete
    // text. The value is well-formed JSON but out of range: what is read from disk passes the same
    // checks as what the page sends.
    std::ofstream(settings_file()) << R"({"rule":{"vocalizations":99}})";
    try {
        store.load();
        ADD_FAILURE() << "an out-of-range stored rule was read";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), settings_file().string() +
                                             " does not hold alert settings: rule.vocalizations: must be a whole "
                                             "number from 1 to 10 (got 99)");
    }
    // The service still answers why, and a save replaces the broken file
    // keeping the secret that still reads.
    alerts::AlertService service(dir.path());
    EXPECT_THROW(service.settings(), std::runtime_error);
    // The two files are read apart from each other, so the broken settings do not cost the token:
    // the request leaves it out and gets the stored one, shown as a mask.
    EXPECT_EQ(service.save_settings(R"({"rule":{"vocalizations":5}})")["ntfy"]["token"], "********");
    EXPECT_EQ(store.load().rule.vocalizations, 5);
    EXPECT_EQ(store.load().ntfy.token, "tk_1");

    // The broken text holds the token itself. A message that passed on the parser's excerpt of it
    // would put the secret into an error text, and the exact comparison below would fail.
    std::ofstream(secrets_file()) << "tk_1 not json";
    try {
        store.load();
        ADD_FAILURE() << "a broken secrets file was read";
    } catch (const std::runtime_error& e) {
        // Naming the file, never quoting it: its text is the secrets.
        EXPECT_EQ(std::string(e.what()), secrets_file().string() + " does not hold the alert secrets");
    }
}

}  // namespace
}  // namespace hl
