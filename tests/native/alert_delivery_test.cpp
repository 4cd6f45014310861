// Alerts on the wire, against loopback receivers the tests start: what each
// channel's server receives, the failure texts Settings shows, the retries
// and their bound, channels that cannot hold each other up, and quitting
// with sends in flight.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "alert_receiver.h"
#include "alerts/alert_service.h"
#include "alerts/delivery_log.h"
#include "base/base64.h"
#include "test_support.h"

namespace hl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::AlertReceiver;

// The deliveries a service records, as they come.
class Deliveries {
public:
    // The function keeps a pointer to this object, so the object has to outlive the service that
    // calls it. The tests declare their Deliveries before the service, which is therefore
    // destroyed first.
    std::function<void(const alerts::Delivery&)> listener() {
        return [this](const alerts::Delivery& d) {
            std::lock_guard lock(mutex_);
            seen_.push_back(d);
            changed_.notify_all();
        };
    }
    // The first `count`, waiting up to 30 s for them; fails the test without them.
    std::vector<alerts::Delivery> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate is checked before the first sleep, so deliveries that came before the call
        // count too. A timeout only records a failure and goes on, so the list returned below may
        // be short: callers that index it use at(), which throws instead of reading past the end.
        if (!changed_.wait_for(lock, 30s, [&] { return seen_.size() >= count; }))
            ADD_FAILURE() << "only " << seen_.size() << " of " << count << " deliveries arrived";
        // This is a copy of the whole list so far, so it can hold more than `count` when several
        // deliveries came close together.
        return seen_;
    }
    std::vector<alerts::Delivery> now() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<alerts::Delivery> seen_;
};

// Port 0 lets the system pick a free port. The acceptor closes when the function returns, so a
// later connection to that number finds nobody listening and is refused, provided no other program
// has taken the port meanwhile.
std::uint16_t closed_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::address_v4::loopback(), 0});
    return a.local_endpoint().port();
}

alerts::Alert episode(std::optional<std::string> snapshot = std::nullopt, std::string dog = "Rex") {
    alerts::Alert a;
    a.event = "episode";
    a.dog = std::move(dog);
    a.session_id = 7;
    a.session_started_at = "2026-12-19T08:00:00.000Z";
    a.offset_ms = 761'000;
    a.vocalizations = {{"bark", 761'000, 0.91}, {"howl", 780'000, 0.8}, {"bark", 801'000, 0.77}};
    a.snapshot_jpeg = std::move(snapshot);
    return a;
}

// Follows from episode(): three entries, 801,000 − 761,000 = 40,000 ms between the first and the
// last, each kind named once though bark occurs twice, and 761,000 ms = 12 × 60 + 41 s. A change
// to those offsets has to change this text too.
const char* kBody = "3 vocalizations in 40 s (bark, howl), 12:41 into the session.";

// Short limits for the tests; the app's are 10 s a try and 2 minutes in all.
alerts::RetryPolicy quick(std::chrono::milliseconds timeout = 2000ms, std::chrono::milliseconds give_up = 2000ms) {
    // In order: the limit for one try, the bound on all tries together, the wait before the second
    // try and the longest wait. Waits double up to that last value: 50, 100, 200, 400, 400 ms.
    return {timeout, give_up, 50ms, 400ms};
}

json ntfy_on(const AlertReceiver& r, const std::string& token = "") {
    return {{"enabled", true}, {"server", r.url("/")}, {"topic", "rex_alerts"}, {"token", token}};
}

// Members are built in this order and destroyed in reverse: the service needs the directory and
// the listener when it is made, and must be gone before either of them is. Moving `service` up
// would break both.
class AlertChannels : public ::testing::Test {
protected:
    test::TempDir dir;
    Deliveries deliveries;
    alerts::AlertService service{dir.path(), {}, quick(), deliveries.listener()};
};

TEST_F(AlertChannels, NtfyGetsTheTextWithTitlePriorityAndTags) {
    AlertReceiver ntfy;
    service.save_settings(json{{"ntfy", ntfy_on(ntfy)}}.dump());
    ASSERT_EQ(service.send(episode()), 1);
    ASSERT_TRUE(ntfy.wait_for(1));
    const auto r = ntfy.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/rex_alerts");
    EXPECT_EQ(r.header("Title"), "Rex is vocalizing");
    EXPECT_EQ(r.header("Priority"), "high");
    EXPECT_EQ(r.header("Tags"), "dog,warning");
    EXPECT_EQ(r.header("Authorization"), std::nullopt) << "no token, no credentials";
    EXPECT_EQ(r.header("Filename"), std::nullopt);
    EXPECT_EQ(r.body, kBody);
    const auto d = deliveries.wait_for(1).at(0);
    EXPECT_TRUE(d.result.ok) << d.result.error;
    EXPECT_EQ(d.result.status, 200);
    EXPECT_EQ(d.channel, alerts::Channel::Ntfy);
    EXPECT_EQ(d.event, "episode");
    EXPECT_EQ(d.session_id, 7);
    EXPECT_EQ(d.attempts, 1);
}

TEST_F(AlertChannels, NtfyWithAPicturePutsTheJpegAndTheTextGoesInMessage) {
    AlertReceiver ntfy;
    service.save_settings(json{{"ntfy", ntfy_on(ntfy, "tk_secret")}}.dump());
    // The length is given because the literal holds zero bytes: built from the pointer alone, the
    // string would end after the four bytes before the first one. The 12 counts ff d8 ff e0, 00
    // 10, JFIF, 00 01.
    std::string jpeg("\xff\xd8\xff\xe0\0\x10JFIF\0\x01", 12);
    jpeg += std::string(150 * 1024, '\0') + "\r\n\xff\xd9";  // binary, past libcurl's 100-continue size
    service.send(episode(jpeg));
    ASSERT_TRUE(ntfy.wait_for(1));
    const auto r = ntfy.requests().at(0);
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.target, "/rex_alerts");
    EXPECT_EQ(r.header("Filename"), "snapshot.jpg");
    EXPECT_EQ(r.header("Message"), kBody);
    EXPECT_EQ(r.header("Title"), "Rex is vocalizing");
    EXPECT_EQ(r.header("Authorization"), "Bearer tk_secret");
    EXPECT_EQ(r.header("Expect"), std::nullopt);
    EXPECT_EQ(r.body.size(), jpeg.size());
    EXPECT_TRUE(r.body == jpeg) << "the picture's bytes arrived changed";
    EXPECT_TRUE(deliveries.wait_for(1).at(0).result.ok);
}

TEST_F(AlertChannels, ADogsNameCannotAddHeadersAndNonAsciiArrivesEncoded) {
    AlertReceiver ntfy;
    service.save_settings(json{{"ntfy", ntfy_on(ntfy)}}.dump());
    service.send(episode(std::nullopt, "Rex\r\nX-Injected: 1"));
    service.send(episode(std::nullopt, "Zoë"));
    ASSERT_TRUE(ntfy.wait_for(2));
    const auto plain = ntfy.requests().at(0), encoded = ntfy.requests().at(1);
    EXPECT_EQ(plain.header("X-Injected"), std::nullopt);
    EXPECT_EQ(plain.header("Title"), "RexX-Injected: 1 is vocalizing");
    const std::string title = encoded.header("Title").value_or("");
    // rfind with position 0 can match only at the start, so this is a prefix test. It also guards
    // the cut below: the encoded word is =?UTF-8?B? (10 characters), the Base64, then ?= (2),
    // which makes the Base64 size() − 12 characters long.
    ASSERT_EQ(title.rfind("=?UTF-8?B?", 0), 0u) << title;
    std::string decoded;
    ASSERT_TRUE(base::base64_decode(title.substr(10, title.size() - 12), decoded)) << title;
    EXPECT_EQ(decoded, "Zoë is vocalizing");
}

TEST_F(AlertChannels, GotifyGetsJsonWithItsTokenInAHeader) {
    AlertReceiver gotify;
    // The address has a path and a trailing slash, as behind a proxy that serves Gotify under
    // /gotify/: the path must be kept and message added after a single slash.
    service.save_settings(
        json{{"gotify", {{"enabled", true}, {"server", gotify.url("/gotify/")}, {"token", "AppTok.en_1"}}}}.dump());
    service.send(episode());
    ASSERT_TRUE(gotify.wait_for(1));
    const auto r = gotify.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/gotify/message") << "the token stays out of the address";
    EXPECT_EQ(r.header("X-Gotify-Key"), "AppTok.en_1");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(json::parse(r.body), json({{"title", "Rex is vocalizing"}, {"message", kBody}, {"priority", 8}}));
    EXPECT_TRUE(deliveries.wait_for(1).at(0).result.ok);
}

TEST_F(AlertChannels, WebhookGetsTheAlertJsonAndEveryChannelThatIsOnGetsOne) {
    AlertReceiver hook, ntfy;
    // Gotify is off but points at the webhook's receiver: were it sent to after all, hook would
    // count a second request and the size check at the end would fail.
    service.save_settings(json{{"webhook", {{"enabled", true}, {"url", hook.url("/api/webhook/houndlog?src=desk")}}},
                               {"ntfy", ntfy_on(ntfy)},
                               {"gotify", {{"enabled", false}, {"server", hook.url()}, {"token", "t"}}}}
                              .dump());
    EXPECT_EQ(service.send(episode(std::string("\xff\xd8\xff", 3))), 2) << "ntfy and the webhook, not Gotify";
    ASSERT_TRUE(hook.wait_for(1));
    ASSERT_TRUE(ntfy.wait_for(1));
    const auto r = hook.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/webhook/houndlog?src=desk");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // Compared as text, so names, order and number formatting all count. The three picture bytes
    // ff d8 ff are 24 bits, or four groups of six with the values 63, 61, 35 and 63: /9j/ in
    // Base64, without padding.
    EXPECT_EQ(r.body,
              R"({"event":"episode","dog":"Rex","sessionId":7,"sessionStartedAt":"2026-12-19T08:00:00.000Z",)"
              R"("offsetMs":761000,"vocalizations":[{"type":"bark","offsetMs":761000,"confidence":0.91},)"
              R"({"type":"howl","offsetMs":780000,"confidence":0.8},{"type":"bark","offsetMs":801000,"confidence":0.77}],)"
              R"("snapshotJpegBase64":"/9j/"})");
    EXPECT_EQ(hook.requests().size(), 1u);
    EXPECT_EQ(deliveries.wait_for(2).size(), 2u);
}

TEST_F(AlertChannels, TestSendsSayWhatFailed) {
    AlertReceiver server;
    struct Case {
        int status;
        std::string answer;
        std::string error;
    };
    // The text is the status with its standard phrase, plus a colon and the server's own reason
    // when that adds something. In the 403 case the error is just the phrase in lower case, so it
    // is not repeated; for 401 the errorDescription is the part that adds. HTML and empty bodies
    // add nothing.
    const Case cases[] = {
        {403, R"({"code":40301,"http":403,"error":"forbidden","link":"https://docs"})", "HTTP 403 Forbidden"},
        {401, R"({"error":"Unauthorized","errorCode":401,"errorDescription":"you need to provide a valid access token"})",
         "HTTP 401 Unauthorized: you need to provide a valid access token"},
        {404, "<html>not here</html>", "HTTP 404 Not Found"},
        {500, "", "HTTP 500 Internal Server Error"},
        {301, "", "HTTP 301 Moved Permanently"},
    };
    service.save_settings(json{{"ntfy", ntfy_on(server)}}.dump());
    for (const auto& c : cases) {
        server.answer(c.status, c.answer);
        const auto result = service.send_test("ntfy");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.error, c.error);
    }
    server.answer(200);
    const auto ok = service.send_test("ntfy");
    EXPECT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(server.requests().back().header("Title"), "HoundLog test alert");

    // Each test send is one try, listed as a "test" delivery, newest first.
    const auto listed = service.deliveries();
    ASSERT_EQ(listed.size(), std::size(cases) + 1);
    EXPECT_TRUE(listed.front().result.ok);
    EXPECT_EQ(listed.back().result.error, "HTTP 403 Forbidden");
    for (const auto& d : listed) {
        EXPECT_EQ(d.event, "test");
        EXPECT_EQ(d.session_id, std::nullopt);
        EXPECT_EQ(d.attempts, 1);
    }
    // One request per test send: not even the 500 is tried again, though send() does retry server
    // errors.
    EXPECT_EQ(server.requests().size(), std::size(cases) + 1);
}

TEST(AlertDelivery, ARefusedConnectionAndATimeoutSaySo) {
    test::TempDir dir;
    AlertReceiver hanging;
    hanging.hang();
    alerts::AlertService service(dir.path(), {}, quick(300ms));
    service.save_settings(json{{"ntfy", {{"enabled", true}, {"server", "http://127.0.0.1:" + std::to_string(closed_port())},
                                         {"topic", "rex"}}},
                               {"webhook", {{"enabled", true}, {"url", hanging.url("/hook")}}}}
                              .dump());
    const auto refused = service.send_test("ntfy");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, std::nullopt);
    EXPECT_EQ(refused.error.rfind("connection refused (", 0), 0u) << refused.error;

    const auto timed_out = service.send_test("webhook");
    EXPECT_FALSE(timed_out.ok);
    EXPECT_EQ(timed_out.status, std::nullopt);
    EXPECT_EQ(timed_out.error, "timed out after 0.3 s");
    EXPECT_EQ(hanging.requests().size(), 1u);
}

TEST(AlertDelivery, TestsOfChannelsThatAreOffOrMissingSaySoWithoutSending) {
    test::TempDir dir;
    alerts::AlertService service(dir.path());
    EXPECT_EQ(service.send_test("ntfy").error, "ntfy is switched off");
    EXPECT_EQ(service.send_test("gotify").error, "Gotify is switched off");
    EXPECT_EQ(service.send_test("webhook").error, "The webhook is switched off");
    EXPECT_EQ(service.send_test("mqtt").error, "MQTT is not available");
    EXPECT_THROW(service.send_test("smtp"), std::runtime_error);
    EXPECT_TRUE(service.deliveries().empty());

    // With the host's MQTT hook, its test answers, with the saved settings and password.
    std::string tested_with;
    alerts::MqttHooks hooks;
    hooks.test = [&](const alerts::MqttSettings& m) {
        tested_with = m.host + " " + m.password;
        return alerts::DeliveryResult{false, std::nullopt, "not authorized"};
    };
    alerts::AlertService with_mqtt(dir.path(), hooks);
    EXPECT_EQ(with_mqtt.send_test("mqtt").error, "MQTT is switched off");
    with_mqtt.save_settings(R"({"mqtt":{"enabled":true,"host":"broker.lan","password":"pw 1"}})");
    EXPECT_EQ(with_mqtt.send_test("mqtt").error, "not authorized");
    EXPECT_EQ(tested_with, "broker.lan pw 1");
    // One entry for two test sends: the one refused because MQTT was off is not recorded, the one
    // the hook answered is.
    ASSERT_EQ(with_mqtt.deliveries().size(), 1u);
    EXPECT_EQ(with_mqtt.deliveries().at(0).channel, alerts::Channel::Mqtt);
}

TEST(AlertDelivery, TheMqttHooksHearTheSettingsAtStartAndAfterEachSaveAndTheSessionsEvents) {
    test::TempDir dir;
    // This service is a temporary, gone at the end of the statement. The one made below can
    // therefore know the host, port and password only from the files.
    alerts::AlertService(dir.path()).save_settings(R"({"mqtt":{"host":"broker.lan","password":"pw_1","port":8883}})");
    std::vector<alerts::MqttSettings> configured;
    std::vector<std::string> published;
    alerts::MqttHooks hooks;
    hooks.configure = [&](const alerts::MqttSettings& m) { configured.push_back(m); };
    hooks.publish = [&](const std::string& event) { published.push_back(event); };
    alerts::AlertService service(dir.path(), hooks);
    ASSERT_EQ(configured.size(), 1u) << "configured at start";
    EXPECT_EQ(configured.at(0).host, "broker.lan");
    EXPECT_EQ(configured.at(0).port, 8883);
    EXPECT_EQ(configured.at(0).password, "pw_1") << "the client gets the password in the clear";
    service.save_settings(R"({"mqtt":{"enabled":true,"host":"broker.lan","password":"********","baseTopic":"home/dog"}})");
    ASSERT_EQ(configured.size(), 2u) << "configured after the save";
    EXPECT_EQ(configured.at(1).base_topic, "home/dog");
    EXPECT_EQ(configured.at(1).password, "pw_1");
    try {
        service.save_settings(R"({"mqtt":{"port":0}})");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(configured.size(), 2u) << "a refused save configures nothing";
    service.publish_session_event(R"({"kind":"session","running":true,"sessionId":3,"dog":"Rex"})");
    EXPECT_EQ(published, std::vector<std::string>{R"({"kind":"session","running":true,"sessionId":3,"dog":"Rex"})"});
}

TEST(AlertDelivery, ServerErrorsAreTriedAgainWithinTheBoundThenRecorded) {
    test::TempDir dir;
    AlertReceiver failing;
    failing.answer(503, "");
    Deliveries deliveries;
    const auto policy = quick(200ms, 1500ms);
    alerts::AlertService service(dir.path(), {}, policy, deliveries.listener());
    service.save_settings(json{{"ntfy", ntfy_on(failing)}}.dump());
    service.send(episode());
    const auto d = deliveries.wait_for(1).at(0);
    EXPECT_FALSE(d.result.ok);
    EXPECT_EQ(d.result.status, 503);
    EXPECT_EQ(d.result.error, "HTTP 503 Service Unavailable");
    // Waits of 50, 100, 200, 400, 400 ms: at most six tries fit in 1.5 s with
    // their time limits (fewer when the machine is slow to answer).
    EXPECT_GE(d.attempts, 2);
    // Five waits, 50 + 100 + 200 + 400 + 400, make 1,150 ms, and a sixth try with its 200 ms still
    // ends by 1,350. One more wait of 400 would start a seventh at 1,550, past the bound.
    EXPECT_LE(d.attempts, 6);
    const auto requests = failing.requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(d.attempts));
    EXPECT_LE(requests.back().at - requests.front().at, policy.give_up_after);
    // Checks only the shortest wait between neighbouring requests, since the later ones are longer
    // and scheduling can only stretch them; the loop starts at 1 because the first try has none
    // before it.
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].at - requests[i - 1].at, policy.first_wait) << "try " << i + 1 << " came without a wait";
    EXPECT_EQ(service.deliveries().at(0).attempts, d.attempts);
}

TEST(AlertDelivery, ARecoveredServerEndsTheRetriesAndARefusalIsNotRetried) {
    test::TempDir dir;
    AlertReceiver flaky, refusing;
    flaky.answer(502, "");
    // The switch comes while the second request is being handled, and that one still gets 502, as
    // the three attempts below show. The two waits of 50 and 100 ms fit easily in the 5 s allowed.
    flaky.on_request([&](const test::ReceivedRequest&) {
        if (flaky.requests().size() == 2) flaky.answer(200);  // the third try succeeds
    });
    refusing.answer(400, R"({"error":"invalid topic"})");
    Deliveries deliveries;
    alerts::AlertService service(dir.path(), {}, quick(500ms, 5000ms), deliveries.listener());
    service.save_settings(json{{"ntfy", ntfy_on(flaky)}, {"webhook", {{"enabled", true}, {"url", refusing.url()}}}}.dump());
    service.send(episode());
    const auto both = deliveries.wait_for(2);
    // The channels send independently, so either may be recorded first; each entry is told apart
    // by its channel. A 400 says the request itself is wrong, so sending it again would not help,
    // unlike the 502.
    for (const auto& d : both) {
        if (d.channel == alerts::Channel::Ntfy) {
            EXPECT_TRUE(d.result.ok) << d.result.error;
            EXPECT_EQ(d.attempts, 3);
        } else {
            EXPECT_FALSE(d.result.ok);
            EXPECT_EQ(d.result.error, "HTTP 400 Bad Request: invalid topic");
            EXPECT_EQ(d.attempts, 1);
        }
    }
    EXPECT_EQ(flaky.requests().size(), 3u);
    EXPECT_EQ(refusing.requests().size(), 1u);
}

TEST(AlertDelivery, AHangingChannelHoldsUpNoOtherAndQuittingEndsItAtOnce) {
    test::TempDir dir;
    AlertReceiver hanging, answering;
    hanging.hang();
    Deliveries deliveries;
    // A minute per try: only cancelling can end it early.
    auto service = std::make_unique<alerts::AlertService>(dir.path(), alerts::MqttHooks{},
                                                          alerts::RetryPolicy{60s, 120s, 2s, 30s}, deliveries.listener());
    service->save_settings(
        json{{"webhook", {{"enabled", true}, {"url", hanging.url("/hook")}}}, {"ntfy", ntfy_on(answering)}}.dump());
    service->send(episode());
    // Makes sure the webhook's try has really begun; otherwise the delivery awaited next would not
    // prove that ntfy passed a hanging channel.
    ASSERT_TRUE(hanging.wait_for(1));
    // The webhook's try is in flight; ntfy's alert arrives and is recorded regardless.
    const auto first = deliveries.wait_for(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first.at(0).channel, alerts::Channel::Ntfy);
    EXPECT_TRUE(first.at(0).result.ok);
    // A second alert queues behind the hanging one on the webhook alone.
    service->send(episode());
    EXPECT_EQ(deliveries.wait_for(2).at(1).channel, alerts::Channel::Ntfy);
    EXPECT_EQ(hanging.requests().size(), 1u);

    const auto before = std::chrono::steady_clock::now();
    // The destructor has to cancel the try under way and drop the queued alert. With 60 s a try,
    // waiting for it would break the 5 s limit below by far.
    service.reset();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, 5s) << "quitting waited for the hanging server";
    // Cancelled by the quit: neither tried again nor listed as a failure.
    EXPECT_EQ(deliveries.now().size(), 2u);
    // Still one request although two alerts were sent: the second was waiting behind the first and
    // went away with the service.
    EXPECT_EQ(hanging.requests().size(), 1u);
}

TEST(AlertDelivery, QuittingCancelsATestSendInFlight) {
    test::TempDir dir;
    AlertReceiver hanging;
    hanging.hang();
    alerts::AlertService service(dir.path(), {}, alerts::RetryPolicy{60s, 120s, 2s, 30s});
    service.save_settings(json{{"webhook", {{"enabled", true}, {"url", hanging.url()}}}}.dump());
    alerts::DeliveryResult result;
    // send_test blocks until its try ends, so it runs on a thread of its own while this one calls
    // stop(). join() comes before result is read, so the two threads do not touch it at the same
    // time.
    std::thread sender([&] { result = service.send_test("webhook"); });
    ASSERT_TRUE(hanging.wait_for(1));
    const auto before = std::chrono::steady_clock::now();
    service.stop();
    sender.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_EQ(result.error, "cancelled: HoundLog is quitting");
}

TEST(AlertDelivery, RecentDeliveriesAreNewestFirstBoundedAndSurviveARestart) {
    test::TempDir dir;
    {
        alerts::DeliveryLog log(dir.path());
        // Entry i has time 1,000 + i, fails when i is odd and counts 1 + i % 3 attempts. For 53
        // that is 1,053, a failure and 1 + 2 = 3 attempts, the values checked at position 1.
        for (int i = 0; i < 55; ++i)
            log.record({alerts::Channel::Gotify, 1'000 + i, {i % 2 == 0, 200, i % 2 ? "HTTP 500 Internal Server Error" : ""},
                        "episode", i, 1 + i % 3});
        EXPECT_EQ(log.recent().size(), alerts::kDeliveriesKept);
    }
    alerts::DeliveryLog again(dir.path());
    const auto list = again.recent();
    ASSERT_EQ(list.size(), alerts::kDeliveriesKept);
    // Of times 1,000 to 1,054 the newest fifty stay, so the oldest five, 1,000 to 1,004, are
    // dropped and the list ends at 1,005.
    EXPECT_EQ(list.front().at_ms, 1'054);
    EXPECT_EQ(list.back().at_ms, 1'005);
    EXPECT_EQ(list.at(1).result.error, "HTTP 500 Internal Server Error");
    EXPECT_EQ(list.at(1).session_id, 53);
    EXPECT_EQ(list.at(1).attempts, 3);
    EXPECT_EQ(alerts::delivery_json(list.at(1)).dump(),
              R"({"channel":"gotify","at":1053,"ok":false,"status":200,"error":"HTTP 500 Internal Server Error",)"
              R"("event":"episode","sessionId":53,"attempts":3})");

    // A list that cannot be read is history only: a new one starts.
    std::ofstream(dir.path() / alerts::kDeliveriesFile) << "[{broken";
    // Broken text must not throw from the constructor: the log starts empty, unlike the settings,
    // whose load() refuses a broken file.
    alerts::DeliveryLog fresh(dir.path());
    EXPECT_TRUE(fresh.recent().empty());
}

}  // namespace
}  // namespace hl
