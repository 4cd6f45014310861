// The MQTT link's pure parts: what each session event becomes on the broker,
// Home Assistant's discovery configs, the kept state, the settings check and
// the failure texts.
#include <gtest/gtest.h>
#include <mosquitto.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "mqtt/connect_errors.h"
#include "mqtt/discovery.h"
#include "mqtt/event_messages.h"
#include "mqtt/retained_state.h"
#include "mqtt/session_control.h"
#include "mqtt/settings_check.h"

namespace hl::mqtt {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// One message an event must turn into. The topic is written in full, base included, and `retained`
// says whether the broker keeps the message for clients that subscribe later.
struct Expected {
    std::string topic;
    json payload;  // compared as JSON; a string for the plain payloads
    bool retained;
};

// The event as the JSON text messages_for_event receives, with the messages it must yield in their
// exact order.
struct EventCase {
    const char* name;
    const char* event;
    std::vector<Expected> messages;
};

// Lets one comparison serve both payload forms. A bare ON is not valid JSON, so the raw text comes
// back as a JSON string; {"elapsed":600} comes back as an object, which compares equal whatever
// the order of its members.
json payload_of(const Message& m) {
    // With exceptions turned off, a parse that fails returns a discarded value instead of
    // throwing, and the next line tests for that.
    json j = json::parse(m.payload, nullptr, false);
    return j.is_discarded() ? json(m.payload) : j;
}

// Messages are compared position by position, so their order counts: the finish of a session must
// give hl/session first and hl/distress second.
TEST(MqttEventMessages, EachKindGoesToItsTopicsWithItsPayloadAndRetainFlag) {
    // Session, distress and the last report are states and are retained; stats, vocalizations and
    // episodes are passing and are not. An episode therefore yields two messages, the passing
    // details and the distress state. `kind` is in no payload, while null members such as endMs or
    // calmScore stay in as null.
    const std::vector<EventCase> cases{
        {"session start", R"({"kind":"session","running":true,"sessionId":7,"dog":"Rex"})",
         {{"hl/session", "ON", true}}},
        {"session finish also ends distress", R"({"kind":"session","running":false,"sessionId":null,"dog":"Rex"})",
         {{"hl/session", "OFF", true}, {"hl/distress", "OFF", true}}},
        {"stats, without the session id", R"({"kind":"stats","sessionId":7,"elapsed":600,"vocalizations":4,"rate":0.4,"quietStreak":120})",
         {{"hl/stats", json{{"elapsed", 600}, {"vocalizations", 4}, {"rate", 0.4}, {"quietStreak", 120}}, false}}},
        {"vocalization, with Home Assistant's event_type",
         R"({"kind":"vocalization","sessionId":7,"type":"howl","confidence":0.91,"offsetMs":65000})",
         {{"hl/vocalization",
           json{{"sessionId", 7}, {"type", "howl"}, {"confidence", 0.91}, {"offsetMs", 65000}, {"event_type", "howl"}},
           false}}},
        {"episode start",
         R"({"kind":"episode","phase":"start","sessionId":7,"index":1,"startMs":1000,"endMs":null,"count":3,"types":["bark","howl"]})",
         {{"hl/episode",
           json{{"sessionId", 7}, {"phase", "start"}, {"index", 1}, {"startMs", 1000}, {"endMs", nullptr}, {"count", 3},
                {"types", {"bark", "howl"}}},
           false},
          {"hl/distress", "ON", true}}},
        {"episode end",
         R"({"kind":"episode","phase":"end","sessionId":7,"index":1,"startMs":1000,"endMs":90000,"count":5,"types":["bark"]})",
         {{"hl/episode",
           json{{"sessionId", 7}, {"phase", "end"}, {"index", 1}, {"startMs", 1000}, {"endMs", 90000}, {"count", 5},
                {"types", {"bark"}}},
           false},
          {"hl/distress", "OFF", true}}},
        {"last report",
         R"({"kind":"last_report","sessionId":7,"calmScore":82,"grade":"B","counts":{"bark":3,"howl":1},"durationSeconds":3600})",
         {{"hl/last_report",
           json{{"sessionId", 7}, {"calmScore", 82}, {"grade", "B"}, {"counts", {{"bark", 3}, {"howl", 1}}},
                {"durationSeconds", 3600}},
           true}}},
        {"last report of an unmonitored session",
         R"({"kind":"last_report","sessionId":8,"calmScore":null,"grade":null,"counts":{},"durationSeconds":60})",
         {{"hl/last_report",
           json{{"sessionId", 8}, {"calmScore", nullptr}, {"grade", nullptr}, {"counts", json::object()},
                {"durationSeconds", 60}},
           true}}},
    };
    const Topics topics = topics_under("hl");
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = messages_for_event(c.event, topics);
        // Must stop the test on a refusal, since the lines below read value().
        ASSERT_TRUE(parsed) << parsed.reason();
        // The loop indexes by the expected count, so a shorter result has to end the test here or
        // value()[i] would read past its end.
        ASSERT_EQ(parsed.value().size(), c.messages.size());
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            EXPECT_EQ(parsed.value()[i].topic, c.messages[i].topic);
            EXPECT_EQ(payload_of(parsed.value()[i]), c.messages[i].payload);
            EXPECT_EQ(parsed.value()[i].retained, c.messages[i].retained);
        }
    }
}

// Pins the exact reason for each refusal. A value that is absent or of the wrong type is "missing
// or invalid", whereas a well-formed but unfamiliar kind or vocalization type is quoted back as
// "unknown".
TEST(MqttEventMessages, RefusesWhatIsNotAnEventNamingTheMember) {
    // [1,2] is valid JSON but no object, so it shares its reason with text that does not parse. In
    // the stats row 1.5 is a number but not a whole one, which a count has to be. `types` is
    // judged by its elements too: [1] is an array, yet its element is no string.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"not json", "the event is not a JSON object"},
        {"[1,2]", "the event is not a JSON object"},
        {R"({"running":true})", "missing or invalid `kind`"},
        {R"({"kind":"weather"})", "unknown kind `weather`"},
        {R"({"kind":"session","running":"yes"})", "missing or invalid `running`"},
        {R"({"kind":"stats","elapsed":1,"vocalizations":1.5,"rate":0,"quietStreak":0})",
         "missing or invalid `vocalizations`"},
        {R"({"kind":"vocalization","sessionId":1,"type":"meow","confidence":0.5,"offsetMs":0})",
         "unknown vocalization type `meow`"},
        {R"({"kind":"vocalization","sessionId":1,"type":"bark","offsetMs":0})", "missing or invalid `confidence`"},
        {R"({"kind":"episode","phase":"middle","sessionId":1,"index":1,"startMs":0,"endMs":null,"count":3,"types":[]})",
         "missing or invalid `phase`"},
        {R"({"kind":"episode","phase":"start","sessionId":1,"index":1,"startMs":0,"endMs":null,"count":3,"types":[1]})",
         "missing or invalid `types`"},
        {R"({"kind":"last_report","sessionId":1,"calmScore":50,"grade":"C","counts":[],"durationSeconds":1})",
         "missing or invalid `counts`"},
    };
    for (const auto& c : cases) {
        const auto parsed = messages_for_event(c.first, topics_under("houndlog"));
        EXPECT_FALSE(parsed) << c.first;
        EXPECT_EQ(parsed.reason(), c.second) << c.first;
    }
}

// Collects the configs by unique id, topic and name while checking what they have in common, then
// checks by name what sets each entity apart.
TEST(MqttDiscovery, OneRetainedConfigPerEntityForOneDevice) {
    // The id holds a slash and a space on purpose. node_id turns each into an underscore, so
    // 4f2a/9 b becomes houndlog_4f2a_9_b; a slash left in would add a level to the discovery
    // topic.
    const Device device{"4f2a/9 b", "HoundLog on kitchen-pc", "1.4.0"};
    // A base of two levels, and a prefix other than Home Assistant's usual one, show that both
    // settings reach the topics as given.
    const Topics topics = topics_under("home/dog");
    const auto configs = discovery_configs(device, topics, "ha");
    ASSERT_EQ(configs.size(), 6u);

    EXPECT_EQ(node_id(device.id), "houndlog_4f2a_9_b");
    // The levels are prefix, component, node id, object and "config". regex_match must cover the
    // whole topic, so an extra level fails.
    const std::regex topic_form(R"(ha/(binary_sensor|sensor|event|switch)/houndlog_4f2a_9_b/[a-z_]+/config)");
    // Sets swallow duplicates, so a size of six after the loop proves that no two configs share an
    // id or a topic.
    std::set<std::string> unique_ids, topics_seen;
    std::map<std::string, json> by_name;
    for (const Message& m : configs) {
        SCOPED_TRACE(m.topic);
        EXPECT_TRUE(std::regex_match(m.topic, topic_form));
        // Retained, so a Home Assistant that starts after the app still finds the entities.
        EXPECT_TRUE(m.retained);
        const json c = json::parse(m.payload);
        unique_ids.insert(c.at("unique_id").get<std::string>());
        topics_seen.insert(m.topic);
        // rfind with position 0 can match only at the very start, which makes this a test for the
        // prefix.
        EXPECT_EQ(c.at("unique_id").get<std::string>().rfind("houndlog_4f2a_9_b_", 0), 0u);
        EXPECT_EQ(c.at("availability_topic"), "home/dog/available");
        EXPECT_EQ(c.at("payload_available"), "online");
        EXPECT_EQ(c.at("payload_not_available"), "offline");
        // The same identifiers in each config are what make Home Assistant group the entities
        // under one device. The outer parentheses keep the commas inside the braces from splitting
        // the macro's arguments.
        EXPECT_EQ(c.at("device"), (json{{"identifiers", {"houndlog_4f2a_9_b"}},
                                        {"name", "HoundLog on kitchen-pc"},
                                        {"manufacturer", "HoundLog"},
                                        {"model", "HoundLog desktop"},
                                        {"sw_version", "1.4.0"}}));
        EXPECT_EQ(c.at("origin").at("name"), "HoundLog");
        by_name[c.at("name").get<std::string>()] = c;
    }
    EXPECT_EQ(unique_ids.size(), 6u);
    EXPECT_EQ(topics_seen.size(), 6u);

    // Two entities with the same name would overwrite each other and leave fewer than six. It is
    // an ASSERT because by_name[...] below would quietly create a null entry for a name that is
    // not there.
    ASSERT_EQ(by_name.size(), 6u);
    EXPECT_EQ(by_name["Session running"].at("state_topic"), "home/dog/session");
    EXPECT_EQ(by_name["Session running"].at("payload_on"), "ON");
    EXPECT_EQ(by_name["Distress"].at("state_topic"), "home/dog/distress");
    // The count has no topic of its own: the template picks it out of the stats object, so it must
    // spell the member just as the stats payload does.
    EXPECT_EQ(by_name["Vocalizations"].at("state_topic"), "home/dog/stats");
    EXPECT_EQ(by_name["Vocalizations"].at("value_template"), "{{ value_json.vocalizations }}");
    EXPECT_EQ(by_name["Calm score"].at("state_topic"), "home/dog/last_report");
    EXPECT_EQ(by_name["Calm score"].at("value_template"), "{{ value_json.calmScore }}");
    EXPECT_EQ(by_name["Vocalization"].at("state_topic"), "home/dog/vocalization");
    EXPECT_EQ(by_name["Vocalization"].at("event_types"), (json{"bark", "yip", "howl", "growl", "whimper"}));
    // The switch sends its wish to session/set but shows what session reports, so it follows the
    // real state and not the last command. Its two payloads are the words session_request accepts.
    EXPECT_EQ(by_name["Monitoring"].at("command_topic"), "home/dog/session/set");
    EXPECT_EQ(by_name["Monitoring"].at("state_topic"), "home/dog/session");
    EXPECT_EQ(by_name["Monitoring"].at("payload_on"), "ON");
    EXPECT_EQ(by_name["Monitoring"].at("payload_off"), "OFF");
}

// Joins the two sides that have to agree: the list the discovery config announces and the
// event_type each message carries. A type missing from the announced list fails here.
TEST(MqttDiscovery, EventEntityReadsTheTypeEachVocalizationCarries) {
    // Home Assistant drops an event whose event_type is not in event_types.
    const json entity = [] {
        // The component is a level of the config topic, so "/event/" picks out the one event
        // entity.
        for (const Message& m : discovery_configs({"x", "n", "1"}, topics_under("hl"), "homeassistant"))
            if (m.topic.find("/event/") != std::string::npos) return json::parse(m.payload);
        // Without an event entity this null makes entity.at() throw below, which fails the test.
        return json();
    }();
    for (std::string_view type : vocalization_types()) {
        // The type is spliced between two raw literals without escaping, which does for plain
        // words such as bark.
        const std::string event = R"({"kind":"vocalization","sessionId":1,"type":")" + std::string(type) +
                                  R"(","confidence":0.8,"offsetMs":10})";
        const auto parsed = messages_for_event(event, topics_under("hl"));
        ASSERT_TRUE(parsed);
        const json payload = json::parse(parsed.value().at(0).payload);
        EXPECT_EQ(parsed.value().at(0).topic, entity.at("state_topic"));
        EXPECT_NE(std::find(entity.at("event_types").begin(), entity.at("event_types").end(), payload.at("event_type")),
                  entity.at("event_types").end());
    }
}

// Four retained messages on two topics leave two entries, each with its last payload, OFF.
TEST(MqttRetainedState, KeepsTheLatestRetainedMessagePerTopicAcrossBaseTopics) {
    RetainedState state;
    state.keep({"hl/session", "ON", true}, "hl");
    state.keep({"hl/distress", "ON", true}, "hl");
    state.keep({"hl/session", "OFF", true}, "hl");
    state.keep({"hl/distress", "OFF", true}, "hl");
    state.keep({"hl/stats", "{}", false}, "hl");             // not state
    state.keep({"other/session", "ON", true}, "hl");         // not under the base
    state.keep({"hlx/session", "ON", true}, "hl");           // a longer base is another base
    // distress comes before session although session was kept first. The vectors are compared in
    // order, so the order under() returns is part of what is checked.
    EXPECT_EQ(state.under("hl"), (std::vector<Message>{{"hl/distress", "OFF", true}, {"hl/session", "OFF", true}}));
    // State is kept apart from the base it arrived under: hl/session comes back as
    // home/dog/session. After a change of base topic it can be published again without waiting for
    // new events.
    EXPECT_EQ(state.under("home/dog"),
              (std::vector<Message>{{"home/dog/distress", "OFF", true}, {"home/dog/session", "OFF", true}}));
}

// The answer has three values. An empty optional equals neither true nor false, so "no request"
// cannot pass for a finish. The match is exact: "on" and "ON " with its trailing space are both
// ignored.
TEST(MqttSessionControl, OnStartsOffFinishesAnythingElseIsNoRequest) {
    EXPECT_EQ(session_request("ON"), true);
    EXPECT_EQ(session_request("OFF"), false);
    for (const char* other : {"", "on", "1", "ON ", "start"}) EXPECT_EQ(session_request(other), std::nullopt) << other;
}

TEST(MqttSettingsCheck, RefusesWhatNoBrokerTakesNamingTheField) {
    // Starts from the default settings plus a host, applies one change and returns the problem
    // text, where an empty text means none.
    const auto with = [](auto change) {
        LinkSettings s;
        s.host = "broker.lan";
        change(s);
        return settings_problem(s);
    };
    // The unchanged settings must pass, so that each refusal below comes from its own change
    // alone.
    EXPECT_EQ(with([](LinkSettings&) {}), "");
    // The prefix is not judged while discovery is off, even though # would be refused otherwise.
    EXPECT_EQ(with([](LinkSettings& s) { s.discovery = false; s.discovery_prefix = "#"; }), "");
    EXPECT_EQ(with([](LinkSettings& s) { s.host.clear(); }), "MQTT broker host: empty");
    EXPECT_EQ(with([](LinkSettings& s) { s.port = 0; }), "MQTT broker port: must be 1-65535");
    // + and # are wildcards for subscriptions and may not stand in a topic that is published to.
    // The bad value is quoted back, so an empty one shows as a pair of backticks.
    for (const char* base : {"", "/houndlog", "house/+/dog", "dog/#"})
        EXPECT_EQ(with([&](LinkSettings& s) { s.base_topic = base; }),
                  std::string("MQTT base topic `") + base + "`: it may not be empty, hold + or # or start with /");
    // Leaves `discovery` untouched, so this case also relies on discovery being on by default.
    EXPECT_EQ(with([](LinkSettings& s) { s.discovery_prefix = "ha/#"; }),
              "MQTT discovery prefix `ha/#`: it may not be empty, hold + or # or start with /");
}

// The system error number goes with MOSQ_ERR_ERRNO; the other library codes say enough by
// themselves and are given 0 here.
TEST(MqttConnectErrors, SayWhichFailureAndWhere) {
    const std::string at = broker_address("10.0.0.2", 1883);
    EXPECT_EQ(at, "10.0.0.2:1883");
    // An IPv6 address needs the brackets, or its own colons would run into the one before the
    // port.
    EXPECT_EQ(broker_address("::1", 8883), "[::1]:8883");
    // CONNACK codes 4 and 5 have texts of their own, and one without, such as 9, is shown as its
    // number. Waiting times are given in seconds without needless decimals: 2500 ms reads 2.5 s
    // and 10000 ms reads 10 s.
    const std::vector<std::pair<std::string, std::string>> cases{
        {connection_failure(MOSQ_ERR_ERRNO, ECONNREFUSED, at),
         "The broker at 10.0.0.2:1883 refused the connection (nothing listens there)"},
        {connection_failure(MOSQ_ERR_ERRNO, ETIMEDOUT, at), "Timed out connecting to the broker at 10.0.0.2:1883"},
        {connection_failure(MOSQ_ERR_ERRNO, EHOSTUNREACH, at),
         "Cannot reach the broker at 10.0.0.2:1883: No route to host"},
        {connection_failure(MOSQ_ERR_EAI, 0, at), "Cannot find the broker's address 10.0.0.2:1883"},
        {connection_failure(MOSQ_ERR_TLS, 0, at),
         "TLS with the broker at 10.0.0.2:1883 failed (is TLS on at that port, and its certificate trusted?)"},
        {connection_failure(MOSQ_ERR_CONN_LOST, 0, at), "The broker at 10.0.0.2:1883 closed the connection"},
        {connack_refusal(4, at), "The broker at 10.0.0.2:1883 refused the login: bad username or password"},
        {connack_refusal(5, at),
         "The broker at 10.0.0.2:1883 refused the login: not authorised (check the username and password)"},
        {connack_refusal(9, at), "The broker at 10.0.0.2:1883 refused the login: refusal code 9"},
        {no_answer(at, 2500ms), "No answer from the broker at 10.0.0.2:1883 within 2.5 s (timeout)"},
        {no_answer(at, 10000ms), "No answer from the broker at 10.0.0.2:1883 within 10 s (timeout)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.first, c.second);
}

}  // namespace
}  // namespace hl::mqtt
