// The MQTT link against a real mosquitto broker on loopback: what reaches the
// broker and what it keeps, Home Assistant's discovery, session requests and
// their permission, the last will, a broker restart, and the connection test.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <set>
#include <nlohmann/json.hpp>

#include "mqtt/link.h"
#include "mqtt_broker.h"
#include "test_support.h"

namespace hl::mqtt {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using test::Broker;
using test::Received;
using test::Watcher;

const Device kDevice{"dev-1", "HoundLog test", "9.9.9"};
constexpr const char* kSessionOn = R"({"kind":"session","running":true,"sessionId":3,"dog":"Rex"})";
constexpr const char* kStats = R"({"kind":"stats","sessionId":3,"elapsed":20,"vocalizations":2,"rate":6,"quietStreak":5})";
constexpr const char* kBark = R"({"kind":"vocalization","sessionId":3,"type":"bark","confidence":0.9,"offsetMs":1500})";
constexpr const char* kEpisodeStart =
    R"({"kind":"episode","phase":"start","sessionId":3,"index":1,"startMs":1500,"endMs":null,"count":3,"types":["bark"]})";
constexpr const char* kReport =
    R"({"kind":"last_report","sessionId":3,"calmScore":71,"grade":"C","counts":{"bark":9},"durationSeconds":1800})";

bool is(const std::string& payload, const char* expected) { return payload == expected; }

// What the link logged, for the tests that look for a line.
class LogLines {
public:
    Link::Log sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
            changed_.notify_all();
        };
    }
    bool wait_for(const std::string& part) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] {
            return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
        });
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

class MqttLink : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(test::kMosquitto)) GTEST_SKIP() << "no " << test::kMosquitto << " (apt install mosquitto)";
        broker_.emplace(dir_.path());
    }

    LinkSettings settings(std::string base = "hl") const {
        LinkSettings s;
        s.host = "127.0.0.1";
        s.port = broker_->port();
        s.base_topic = std::move(base);
        return s;
    }

    // Waits until the status says connected (or the deadline passes).
    static bool wait_status(const Link& link, bool connected) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (link.status().connected != connected) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    test::TempDir dir_;
    std::optional<Broker> broker_;
    LogLines log_;
};

TEST_F(MqttLink, EventsReachTheirTopicsAndTheBrokerKeepsOnlyTheState) {
    Watcher live(broker_->port(), "hl/#");
    Link link(kDevice, nullptr, log_.sink());
    link.configure(settings());
    ASSERT_TRUE(live.next("hl/available", 0, [](auto& p) { return is(p, "online"); }));
    for (const char* event : {kSessionOn, kStats, kBark, kEpisodeStart, kReport}) link.publish_event(event);

    const std::vector<std::pair<std::string, json>> expected{
        {"hl/session", "ON"},
        {"hl/stats", json{{"elapsed", 20}, {"vocalizations", 2}, {"rate", 6}, {"quietStreak", 5}}},
        {"hl/vocalization",
         json{{"sessionId", 3}, {"type", "bark"}, {"confidence", 0.9}, {"offsetMs", 1500}, {"event_type", "bark"}}},
        {"hl/episode", json::parse(kEpisodeStart)},
        {"hl/distress", "ON"},
        {"hl/last_report", json{{"sessionId", 3}, {"calmScore", 71}, {"grade", "C"}, {"counts", {{"bark", 9}}},
                                {"durationSeconds", 1800}}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.first);
        const auto got = live.next(e.first);
        ASSERT_TRUE(got);
        json payload = json::parse(got->payload, nullptr, false);
        if (payload.is_discarded()) payload = got->payload;
        if (e.first == "hl/episode") payload["kind"] = "episode";  // the event as the page sent it
        EXPECT_EQ(payload, e.second);
    }

    // A subscriber that comes later gets what the broker kept: the state and
    // the discovery configs, none of the per-moment events. Its own marker,
    // published after it subscribed, arrives after all of them.
    Watcher late(broker_->port(), "#");
    late.publish("zz/marker", "end");
    ASSERT_TRUE(late.next("zz/marker"));
    std::map<std::string, json> kept;
    int configs = 0;
    for (const Received& r : late.received()) {
        if (r.topic == "zz/marker") continue;
        EXPECT_TRUE(r.retained) << r.topic;
        if (r.topic.rfind("homeassistant/", 0) == 0) ++configs;
        else kept[r.topic] = r.topic == "hl/last_report" ? json::parse(r.payload) : json(r.payload);
    }
    EXPECT_EQ(configs, 6);
    EXPECT_EQ(kept, (std::map<std::string, json>{{"hl/available", "online"},
                                                 {"hl/distress", "ON"},
                                                 {"hl/last_report", expected.back().second},
                                                 {"hl/session", "ON"}}));
}

TEST_F(MqttLink, DiscoveryIsSentAgainWhenHomeAssistantComesOnline) {
    Watcher ha(broker_->port(), "homeassistant/#");
    Link link(kDevice, nullptr, log_.sink());
    link.configure(settings());
    const auto configs = [](const std::vector<Received>& received) {
        std::vector<Received> out;
        for (const Received& r : received)
            if (r.topic.size() > 7 && r.topic.substr(r.topic.size() - 7) == "/config") out.push_back(r);
        return out;
    };
    ASSERT_TRUE(ha.wait([&](auto& received) { return configs(received).size() == 6; }));
    for (const Received& r : configs(ha.received())) {
        const json c = json::parse(r.payload);
        EXPECT_EQ(c.at("device").at("identifiers"), json{"houndlog_dev-1"}) << r.topic;
        EXPECT_EQ(c.at("availability_topic"), "hl/available") << r.topic;
    }
    ha.publish("homeassistant/status", "offline");
    ha.publish("homeassistant/status", "online");
    ASSERT_TRUE(ha.wait([&](auto& received) { return configs(received).size() == 12; }));
    // "offline" sends nothing: one round came after the two, and the marker
    // published after them arrives after that round.
    ha.publish("homeassistant/marker", "end");
    ASSERT_TRUE(ha.next("homeassistant/marker"));
    EXPECT_EQ(configs(ha.received()).size(), 12u);
}

TEST_F(MqttLink, TurningDiscoveryOffTakesTheDeviceAwayFromHomeAssistant) {
    Watcher ha(broker_->port(), "homeassistant/#");
    const auto count = [](const std::vector<Received>& received, bool empty) {
        return std::count_if(received.begin(), received.end(), [&](const Received& r) { return r.payload.empty() == empty; });
    };
    Link link(kDevice, nullptr, log_.sink());
    link.configure(settings());
    ASSERT_TRUE(ha.wait([&](auto& received) { return count(received, false) == 6; }));

    LinkSettings off = settings();
    off.discovery = false;
    link.configure(off);
    // Home Assistant is told each entity is gone, on each config's own topic.
    ASSERT_TRUE(ha.wait([&](auto& received) { return count(received, true) == 6; }));
    std::set<std::string> configs, removed;
    for (const Received& r : ha.received()) (r.payload.empty() ? removed : configs).insert(r.topic);
    EXPECT_EQ(removed, configs);

    // And the broker keeps none of them for whoever subscribes later.
    Watcher late(broker_->port(), "#");
    late.publish("zz/marker", "end");
    ASSERT_TRUE(late.next("zz/marker"));
    for (const Received& r : late.received()) EXPECT_NE(r.topic.rfind("homeassistant/", 0), 0u) << r.topic;
}

struct SetCase {
    const char* name;
    bool allowed;
    const char* payload;
    bool retained;
    std::optional<bool> request;  // what the app is asked, or nothing
    const char* logged;           // the log line's part when it is ignored
};

TEST_F(MqttLink, SessionRequestsReachTheAppOnlyWhenAllowed) {
    const std::vector<SetCase> cases{
        {"allowed ON starts", true, "ON", false, true, nullptr},
        {"allowed OFF finishes", true, "OFF", false, false, nullptr},
        {"not allowed", false, "ON", false, std::nullopt,
         "ignored ON on hl/session/set: starting and finishing sessions from MQTT is not allowed in Settings"},
        {"not a command", true, "START", false, std::nullopt, "ignored START on hl/session/set: it takes ON or OFF"},
        {"a retained command is never replayed", true, "ON", true, std::nullopt, "ignored a retained ON on hl/session/set"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        std::mutex mutex;
        std::condition_variable called;
        std::vector<bool> requests;
        Watcher watcher(broker_->port(), "hl/#");
        if (c.retained) watcher.publish("hl/session/set", c.payload, true);
        {
            Link link(kDevice,
                      [&](bool start) {
                          std::lock_guard lock(mutex);
                          requests.push_back(start);
                          called.notify_all();
                      },
                      log.sink());
            LinkSettings s = settings();
            s.allow_session_control = c.allowed;
            s.username = "owner";
            s.password = "pw-never-logged";
            const std::size_t from = watcher.count();
            link.configure(s);
            ASSERT_TRUE(watcher.next("hl/available", from, [](auto& p) { return is(p, "online"); }));
            if (!c.retained) watcher.publish("hl/session/set", c.payload);
            if (c.request) {
                std::unique_lock lock(mutex);
                ASSERT_TRUE(called.wait_for(lock, 20s, [&] { return !requests.empty(); }));
            } else {
                ASSERT_TRUE(log.wait_for(c.logged));
            }
        }  // the link's thread is joined: no request can come late
        std::lock_guard lock(mutex);
        EXPECT_EQ(requests, c.request ? std::vector<bool>{*c.request} : std::vector<bool>{});
        for (const std::string& line : log.lines()) EXPECT_EQ(line.find("pw-never-logged"), std::string::npos) << line;
        if (c.retained) watcher.publish("hl/session/set", "", true);  // clears it for the next case
    }
}

TEST_F(MqttLink, LastWillSaysOfflineWhenTheProcessIsKilled) {
    Watcher watcher(broker_->port(), "killed/#");
    const std::string exe = MQTT_LINK_HOLDER, port = std::to_string(broker_->port()), base = "killed";
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(port.c_str()), const_cast<char*>(base.c_str()),
                    nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    // Killed however the test ends, so a failed wait leaves no holder behind.
    struct Reaper {
        pid_t& pid;
        ~Reaper() {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{pid};
    const auto online = watcher.next("killed/available", 0, [](auto& p) { return is(p, "online"); });
    const auto session = watcher.next("killed/session");
    ASSERT_TRUE(online && session) << "the holder did not connect";
    const std::size_t before = watcher.count();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
    EXPECT_TRUE(watcher.next("killed/available", before, [](auto& p) { return is(p, "offline"); }));
}

TEST_F(MqttLink, SwitchingOffSaysOfflineAndNewSettingsCarryTheState) {
    Watcher watcher(broker_->port(), "#");
    Link link(kDevice, nullptr, log_.sink());
    link.publish_event(kSessionOn);  // while off: kept, sent once there is a broker
    link.configure(settings("first"));
    ASSERT_TRUE(watcher.next("first/session", 0, [](auto& p) { return is(p, "ON"); }));
    std::size_t from = watcher.count();
    link.configure(std::nullopt);
    EXPECT_TRUE(watcher.next("first/available", from, [](auto& p) { return is(p, "offline"); }));
    EXPECT_FALSE(link.status().connected);

    from = watcher.count();
    link.configure(settings("second"));
    EXPECT_TRUE(watcher.next("second/available", from, [](auto& p) { return is(p, "online"); }));
    EXPECT_TRUE(watcher.next("second/session", from, [](auto& p) { return is(p, "ON"); }));
    EXPECT_TRUE(wait_status(link, true));
    EXPECT_EQ(link.status().last_error, "");
    EXPECT_THROW(link.publish_event(R"({"kind":"nothing"})"), std::runtime_error);
}

TEST_F(MqttLink, ReconnectsAfterTheBrokerRestartsAndSendsTheStateAgain) {
    Link link(kDevice, nullptr, log_.sink());
    {
        Watcher watcher(broker_->port(), "hl/#");
        link.configure(settings());
        link.publish_event(kSessionOn);
        ASSERT_TRUE(watcher.next("hl/session", 0, [](auto& p) { return is(p, "ON"); }));
    }
    broker_->stop();
    ASSERT_TRUE(wait_status(link, false));
    // While the broker is away: the detection is dropped, the report is kept.
    link.publish_event(kBark);
    link.publish_event(kReport);
    const std::string address = "127.0.0.1:" + std::to_string(broker_->port());
    ASSERT_TRUE(log_.wait_for("The broker at " + address + " refused the connection"));
    EXPECT_EQ(link.status().last_error, "The broker at " + address + " refused the connection (nothing listens there)");

    broker_->start();  // a fresh broker that kept nothing
    Watcher watcher(broker_->port(), "#");
    EXPECT_TRUE(watcher.next("hl/available", 0, [](auto& p) { return is(p, "online"); }));
    EXPECT_TRUE(watcher.next("hl/session", 0, [](auto& p) { return is(p, "ON"); }));
    EXPECT_TRUE(watcher.next("hl/last_report"));
    EXPECT_TRUE(watcher.next("homeassistant/switch/houndlog_dev-1/monitoring/config"));
    ASSERT_TRUE(wait_status(link, true));
    link.publish_event(kStats);
    ASSERT_TRUE(watcher.next("hl/stats"));
    // The link publishes in order: had the dropped bark been held back, it
    // would have come before the figures.
    for (const Received& r : watcher.received()) EXPECT_NE(r.topic, "hl/vocalization");
    EXPECT_TRUE(log_.wait_for("connected again to " + address));
}

TEST_F(MqttLink, FailedConnectionsSayWhichFailure) {
    // A broker that wants a password.
    const auto secured = dir_.path() / "secured";
    std::filesystem::create_directory(secured);
    const auto passwords = secured / "passwords";
    ASSERT_EQ(std::system(("mosquitto_passwd -b -c " + passwords.string() + " owner right-pw").c_str()), 0);
    Broker with_password(secured, passwords);

    // A port that accepts connections and never answers them.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::uint16_t silent_port = ntohs(a.sin_port);
    const std::uint16_t closed_port = test::unused_port();

    struct Case {
        const char* name;
        std::string host;
        std::uint16_t port;
        const char* username;
        const char* password;
        bool tls;
        std::string error;
    };
    const auto at = [](std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); };
    const std::vector<Case> cases{
        {"anonymous broker", "127.0.0.1", broker_->port(), "", "", false, ""},
        {"right password", "127.0.0.1", with_password.port(), "owner", "right-pw", false, ""},
        {"wrong password", "127.0.0.1", with_password.port(), "owner", "wrong-pw", false,
         "The broker at " + at(with_password.port()) + " refused the login: not authorised (check the username and password)"},
        {"no password", "127.0.0.1", with_password.port(), "", "", false,
         "The broker at " + at(with_password.port()) + " refused the login: not authorised (check the username and password)"},
        {"nothing listens", "127.0.0.1", closed_port, "", "", false,
         "The broker at " + at(closed_port) + " refused the connection (nothing listens there)"},
        {"no answer", "127.0.0.1", silent_port, "", "", false, "No answer from the broker at " + at(silent_port) + " within 0.5 s (timeout)"},
        {"TLS to a plain port", "127.0.0.1", broker_->port(), "", "", true,
         "TLS with the broker at " + at(broker_->port()) + " failed (is TLS on at that port, and its certificate trusted?)"},
        // .invalid never resolves (RFC 6761).
        {"unknown host", "broker.invalid", 1883, "", "", false, "Cannot find the broker's address broker.invalid:1883"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkSettings s = settings();
        s.host = c.host;
        s.port = c.port;
        s.username = c.username;
        s.password = c.password;
        s.tls = c.tls;
        const TestResult result = Link::test(s, 500ms);
        EXPECT_EQ(result.ok, c.error.empty());
        EXPECT_EQ(result.error, c.error);
    }
    ::close(silent);

    // The link itself reports a refused login the same way, and keeps trying.
    Link link(kDevice, nullptr, log_.sink());
    LinkSettings s = settings();
    s.port = with_password.port();
    s.username = "owner";
    s.password = "wrong-pw";
    link.configure(s);
    const std::string refused =
        "The broker at " + at(with_password.port()) + " refused the login: not authorised (check the username and password)";
    ASSERT_TRUE(log_.wait_for(refused));
    EXPECT_EQ(link.status().last_error, refused);
    EXPECT_FALSE(link.status().connected);
    for (const std::string& line : log_.lines()) EXPECT_EQ(line.find("wrong-pw"), std::string::npos) << line;
}

std::string bark_at(int offset_ms) {
    return R"({"kind":"vocalization","sessionId":3,"type":"bark","confidence":0.9,"offsetMs":)" +
           std::to_string(offset_ms) + "}";
}

// A broker that stops answering while the connection stays open (a laptop
// whose network went away: nothing tells the link until the keep-alive runs
// out) holds up what the link hands over. What waits is bounded: the newest
// state of each topic and the newest events, the oldest dropped and said so.
TEST_F(MqttLink, ABrokerThatStopsAnsweringHoldsOnlyTheNewestStateAndEvents) {
    Watcher watcher(broker_->port(), "hl/#");
    Link link(kDevice, nullptr, log_.sink());
    link.configure(settings());
    ASSERT_TRUE(watcher.next("hl/available", 0, [](auto& p) { return is(p, "online"); }));
    link.publish_event(kStats);
    ASSERT_TRUE(watcher.next("hl/stats"));
    const std::size_t from = watcher.count();

    broker_->pause();
    constexpr int kBarks = 300;  // well below what the broker queues for the watcher (1000)
    for (int i = 0; i < kBarks; ++i) link.publish_event(bark_at(i));
    for (int i = 0; i < 25; ++i) link.publish_event(i % 2 ? R"({"kind":"session","running":false,"sessionId":3})" : kSessionOn);
    link.publish_event(kStats);  // the link keeps the order: once these figures are in, all is
    broker_->resume();

    ASSERT_TRUE(watcher.next("hl/stats", from));
    std::vector<int> offsets;
    std::vector<std::string> sessions;
    for (const Received& r : watcher.received()) {
        if (r.topic == "hl/vocalization") offsets.push_back(json::parse(r.payload)["offsetMs"].get<int>());
        if (r.topic == "hl/session") sessions.push_back(r.payload);
    }
    // In order, and the newest 99 all came (the figures after them are the hundredth event waiting).
    constexpr int kNewest = 99;
    ASSERT_GE(offsets.size(), std::size_t(kNewest));
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()) &&
                std::adjacent_find(offsets.begin(), offsets.end()) == offsets.end());
    std::vector<int> newest(kNewest);
    std::iota(newest.begin(), newest.end(), kBarks - kNewest);
    EXPECT_EQ(std::vector<int>(offsets.end() - kNewest, offsets.end()), newest);
    // Before them only what libmosquitto was handed meanwhile: at most 20
    // unacknowledged at any time (an answer to what went before the pause may
    // come late and let one more bark through).
    EXPECT_LE(offsets.size(), std::size_t(20 + kNewest));
    // The session went ON and OFF twelve times meanwhile: its newest state alone waited.
    EXPECT_EQ(sessions, std::vector<std::string>{"ON"});
    // Every other bark is said to be dropped.
    ASSERT_TRUE(log_.wait_for("dropped "));
    std::size_t dropped = 0;
    for (const std::string& line : log_.lines())
        if (line.rfind("dropped ", 0) == 0) dropped += std::stoul(line.substr(8));
    EXPECT_EQ(dropped, kBarks - offsets.size()) << testing::PrintToString(log_.lines());
    EXPECT_TRUE(log_.wait_for("session events while the broker at 127.0.0.1:" + std::to_string(broker_->port()) +
                              " was not taking them (the newest 100 wait)"));
    EXPECT_TRUE(link.status().connected);
}

// What a broker that died never acknowledged is not sent again to the next
// one after the newer state: the session it heard start has finished since.
TEST_F(MqttLink, WhatADeadBrokerNeverAcknowledgedComesNotAfterTheNewerState) {
    Link link(kDevice, nullptr, log_.sink());
    {
        Watcher watcher(broker_->port(), "hl/#");
        link.configure(settings());
        ASSERT_TRUE(watcher.next("hl/available", 0, [](auto& p) { return is(p, "online"); }));
    }
    broker_->pause();
    link.publish_event(kSessionOn);
    link.publish_event(kBark);
    broker_->kill_now();
    ASSERT_TRUE(wait_status(link, false));
    link.publish_event(R"({"kind":"session","running":false,"sessionId":3})");

    broker_->start();  // a fresh broker that kept nothing
    Watcher watcher(broker_->port(), "hl/#");
    ASSERT_TRUE(wait_status(link, true));
    link.publish_event(kStats);  // in order: once these figures are in, all the link sent is
    ASSERT_TRUE(watcher.next("hl/stats"));
    std::vector<std::string> sessions;
    for (const Received& r : watcher.received())
        if (r.topic == "hl/session") sessions.push_back(r.payload);
    EXPECT_EQ(sessions, std::vector<std::string>{"OFF"});
    Watcher late(broker_->port(), "hl/session");
    const auto kept = late.next("hl/session");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->payload, "OFF");
    for (const Received& r : watcher.received()) EXPECT_NE(r.topic, "hl/vocalization");
}

}  // namespace
}  // namespace hl::mqtt
