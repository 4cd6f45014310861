// What an alert says and carries: the session time, the title and body every
// channel shows, header values that no dog's name can break out of, and the
// page's alert read member by member.
#include <gtest/gtest.h>

#include "alerts/alert.h"
#include "alerts/alert_text.h"
#include "alerts/header_value.h"
#include "base/base64.h"

namespace hl {
namespace {

using nlohmann::json;

// Builds an episode alert from the three values given. The other fields keep their defaults, so a
// test that needs a session id, a picture or another event sets it on the result.
alerts::Alert alert_with(std::string dog, std::int64_t offset_ms, std::vector<alerts::Vocalization> vocalizations) {
    alerts::Alert a;
    a.event = "episode";
    a.dog = std::move(dog);
    a.offset_ms = offset_ms;
    a.vocalizations = std::move(vocalizations);
    return a;
}

TEST(AlertTexts, SessionTimeIsMinutesAndSecondsThenHours) {
    // Milliseconds are cut off, not rounded: 761'999 still reads 12:41, as 761 s is 12 * 60 + 41.
    // Minutes get a leading zero only once an hour stands before them, so 3'723'000, which is 3600
    // + 2 * 60 + 3 seconds, reads 1:02:03, while 3'599'999 stays at 59:59.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0:00"},           {999, "0:00"},         {5'000, "0:05"},       {761'000, "12:41"},
        {761'999, "12:41"},    {3'599'999, "59:59"},  {3'600'000, "1:00:00"}, {3'723'000, "1:02:03"},
        {36'000'000, "10:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(alerts::session_time(c.first), c.second) << c.first;
}

TEST(AlertTexts, TitleNamesTheDogAndBodyCountsSpanKindsAndTime) {
    struct Case {
        alerts::Alert alert;
        const char* title;
        const char* body;
    };
    // The span runs from the first entry to the last: the first row gives 801'000 - 761'000 = 40
    // s, and Bella's 25'499 ms give 25 s. A single entry has no span and the body leaves it out,
    // while two entries 400 ms apart still say 0 s. A blank name becomes "Your dog", and with no
    // vocalization among the entries the title turns to "may be in distress".
    const Case cases[] = {
        {alert_with("Rex", 761'000, {{"bark", 761'000, 0.9}, {"howl", 780'400, 0.8}, {"bark", 801'000, 0.7}}),
         "Rex is vocalizing", "3 vocalizations in 40 s (bark, howl), 12:41 into the session."},
        // Kinds in the order first heard, each once; the span rounds to whole seconds.
        {alert_with("Bella", 65'000, {{"whimper", 65'000, 0.6}, {"howl", 70'600, 0.6}, {"whimper", 72'000, 0.6},
                                      {"bark", 90'499, 0.6}}),
         "Bella is vocalizing", "4 vocalizations in 25 s (whimper, howl, bark), 1:05 into the session."},
        {alert_with("Rex", 5'000, {{"yip", 5'000, 0.9}}), "Rex is vocalizing",
         "1 vocalization (yip), 0:05 into the session."},
        {alert_with("Rex", 3'723'000, {{"growl", 3'723'000, 0.9}, {"growl", 3'723'400, 0.9}}), "Rex is vocalizing",
         "2 vocalizations in 0 s (growl), 1:02:03 into the session."},
        {alert_with("  ", 0, {{"bark", 0, 0.9}}), "Your dog is vocalizing", "1 vocalization (bark), 0:00 into the session."},
        // Restlessness and door sounds the owner let count are no vocalizations.
        {alert_with("Rex", 40'000, {{"bark", 40'000, 0.9}, {"knock", 52'000, 1}, {"bark", 61'000, 0.8}}),
         "Rex is vocalizing", "2 vocalizations and 1 other sign in 21 s (bark, knock), 0:40 into the session."},
        {alert_with("Rex", 40'000, {{"restless", 40'000, 1}, {"door", 45'000, 1}}), "Rex may be in distress",
         "2 other signs in 5 s (restless, door), 0:40 into the session."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(alerts::alert_title(c.alert), c.title);
        EXPECT_EQ(alerts::alert_body(c.alert), c.body);
    }
}

TEST(AlertTexts, HeaderValuesDropLineBreaksAndEncodeWhatIsNotAscii) {
    // Line breaks and DEL vanish, a tab becomes a space and blanks at the ends are trimmed, so a
    // value of nothing but line breaks ends up empty. In the second row the text after the break
    // survives, but as part of the same value and not as a header of its own. Text with a
    // non-ASCII character is wrapped whole as one Base64 encoded word.
    const std::pair<std::string, std::string> cases[] = {
        {"Rex is vocalizing", "Rex is vocalizing"},
        {"Rex\r\nX-Evil: 1 is vocalizing", "RexX-Evil: 1 is vocalizing"},
        {"Rex\nJr\x7f", "RexJr"},
        {"Rex\tJr", "Rex Jr"},
        {"  Rex  ", "Rex"},
        {"\r\n", ""},
        {"Zoë is vocalizing", "=?UTF-8?B?" + base::base64_encode("Zoë is vocalizing") + "?="},
        // Control characters go before encoding, so a decoder finds none either.
        {"Zoë\r\nX: 1", "=?UTF-8?B?" + base::base64_encode("ZoëX: 1") + "?="},
    };
    for (const auto& c : cases) EXPECT_EQ(alerts::header_value(c.first), c.second) << c.first;
}

TEST(AlertPayload, ReadsThePagesAlertAndNamesWhatIsWrong) {
    // The offset carries a fraction, 761000.4, and must be read as the whole 761000. A fractional
    // sessionId, by contrast, is refused further down.
    const json good = json::parse(R"({"event":"episode","dog":"Rex","sessionId":12,
        "sessionStartedAt":"2026-12-19T08:00:00.000Z","offsetMs":761000.4,
        "vocalizations":[{"type":"bark","offsetMs":761000,"confidence":0.91},{"type":"howl","offsetMs":801000,"confidence":0.8}],
        "snapshotJpegBase64":null})");
    auto parsed = alerts::read_alert(good.dump());
    // This stops the test on failure, because the lines after it call value(), which needs a
    // parsed alert.
    ASSERT_TRUE(parsed) << parsed.reason();
    EXPECT_EQ(parsed.value().offset_ms, 761000);
    EXPECT_EQ(parsed.value().vocalizations.size(), 2u);
    EXPECT_FALSE(parsed.value().snapshot_jpeg);

    // Reads the good alert with one member changed. A discarded JSON value means that the member
    // is erased. The erase works on the top-level object with the pointer's last token, "/event"
    // giving "event", so a nested member can be replaced this way but not removed.
    auto with = [&](const std::string& pointer, const json& value) {
        json j = good;
        if (value.is_discarded()) j.erase(json::json_pointer(pointer).back());
        else j[json::json_pointer(pointer)] = value;
        return alerts::read_alert(j.dump());
    };
    // The length is given because the picture holds zero bytes: built from the literal alone, the
    // string would end before the first zero, after 4 of its 11 bytes.
    const std::string picture("\xff\xd8\xff\xe0\0\x10JFIF\0", 11);
    // The page sends Base64 and the parsed alert holds the decoded bytes, so the comparison below
    // is with the picture itself.
    auto snap = with("/snapshotJpegBase64", base::base64_encode(picture));
    ASSERT_TRUE(snap) << snap.reason();
    EXPECT_EQ(*snap.value().snapshot_jpeg, picture);

    // Each reason names the path of the member at fault, with an index for a list entry:
    // /vocalizations/1/type comes back as alert.vocalizations[1].type. The last row is one byte
    // over the limit, 204800 + 1 = 204801, and the size reported is that of the decoded picture,
    // not of the longer Base64 text.
    const std::pair<std::pair<std::string, json>, std::string> refused[] = {
        {{"/event", json(json::value_t::discarded)}, "alert.event: missing"},
        {{"/event", "bark"}, "alert.event: must be \"episode\", \"first_detection\" or \"come_back\""},
        {{"/dog", 3}, "alert.dog: must be a text"},
        {{"/sessionId", 1.5}, "alert.sessionId: must be a whole number"},
        {{"/offsetMs", -1}, "alert.offsetMs: must be a number of milliseconds from 0"},
        {{"/vocalizations", "bark"}, "alert.vocalizations: must be a list"},
        {{"/vocalizations/1/type", nullptr}, "alert.vocalizations[1].type: must be a text"},
        {{"/snapshotJpegBase64", "not base64!"}, "alert.snapshotJpegBase64: is not Base64"},
        {{"/snapshotJpegBase64", base::base64_encode(std::string(alerts::kMaxSnapshotBytes + 1, 'x'))},
         "alert.snapshotJpegBase64: the picture is 204801 bytes; at most 204800 are sent"},
    };
    for (const auto& row : refused) {
        auto result = with(row.first.first, row.first.second);
        EXPECT_FALSE(result) << row.first.first;
        EXPECT_EQ(result.reason(), row.second) << row.first.first;
    }
    // Valid JSON of the wrong kind at the top has no member to name, so the reason speaks of the
    // alert as a whole.
    EXPECT_EQ(alerts::read_alert("[1]").reason(), "the alert must be an object");
    EXPECT_TRUE(with("/snapshotJpegBase64", json(json::value_t::discarded))) << "a payload without a picture member";
}

TEST(AlertTexts, ComeBackSaysThePlanAndTheEpisodesSoFar) {
    struct Case {
        std::string dog;
        std::int64_t planned, episodes;
        const char* body;
    };
    // Units that come to zero are left out, so 600 s is 10 min with no seconds, while 3915 s is
    // 3600 + 5 * 60 + 15 and shows all three. One episode takes the singular. A blank name becomes
    // "your dog" in lower case, as it stands inside the sentence here.
    const Case cases[] = {
        {"Rex", 600, 0, "Time to go back to Rex: 10 min, calm so far"},
        {"Rex", 600, 2, "Time to go back to Rex: 10 min, 2 episodes"},
        {"Rex", 40, 1, "Time to go back to Rex: 40 s, 1 episode"},
        {"Bella", 3900 + 15, 0, "Time to go back to Bella: 1 h 5 min 15 s, calm so far"},
        {" ", 270, 0, "Time to go back to your dog: 4 min 30 s, calm so far"},
    };
    for (const auto& c : cases) {
        // alert_with makes an episode, so the event has to be replaced before the texts are asked
        // for.
        alerts::Alert a = alert_with(c.dog, 0, {});
        a.event = "come_back";
        a.planned_seconds = c.planned;
        a.episodes = c.episodes;
        EXPECT_EQ(alerts::alert_title(a), "Time to go back");
        EXPECT_EQ(alerts::alert_body(a), c.body);
    }
}

TEST(AlertPayload, ComeBackCarriesItsPlanAndEpisodes) {
    const json good = json::parse(R"({"event":"come_back","dog":"Rex","sessionId":12,
        "sessionStartedAt":"2026-12-19T08:00:00.000Z","offsetMs":40000,"vocalizations":[],
        "snapshotJpegBase64":null,"plannedSeconds":40,"episodes":2})");
    auto parsed = alerts::read_alert(good.dump());
    ASSERT_TRUE(parsed) << parsed.reason();
    EXPECT_EQ(parsed.value().planned_seconds, 40);
    EXPECT_EQ(parsed.value().episodes, 2);
    const auto out = alerts::alert_json(parsed.value());
    EXPECT_EQ(out["plannedSeconds"], 40);
    EXPECT_EQ(out["episodes"], 2);
    EXPECT_EQ(out["event"], "come_back");

    // The plan may run from 30 s to 28800 s, which is 8 hours, and the rows step just outside each
    // end with 29 and 28801. A wrong type and a value out of range share one reason: 40.5 gets the
    // same text as 29.
    const std::pair<std::pair<std::string, json>, std::string> refused[] = {
        {{"plannedSeconds", json(json::value_t::discarded)}, "alert.plannedSeconds: missing"},
        {{"plannedSeconds", 29}, "alert.plannedSeconds: must be a whole number of seconds from 30 to 28800"},
        {{"plannedSeconds", 28801}, "alert.plannedSeconds: must be a whole number of seconds from 30 to 28800"},
        {{"plannedSeconds", 40.5}, "alert.plannedSeconds: must be a whole number of seconds from 30 to 28800"},
        {{"episodes", -1}, "alert.episodes: must be a whole number from 0"},
        {{"episodes", "2"}, "alert.episodes: must be a whole number from 0"},
    };
    for (const auto& row : refused) {
        // The rows hold plain member names here, not JSON pointers, and a discarded value again
        // means erase.
        json j = good;
        if (row.first.second.is_discarded()) j.erase(row.first.first);
        else j[row.first.first] = row.first.second;
        auto result = alerts::read_alert(j.dump());
        EXPECT_FALSE(result) << row.first.first;
        EXPECT_EQ(result.reason(), row.second) << row.first.first;
    }
    // An episode's alert names neither.
    alerts::Alert episode = alert_with("Rex", 0, {});
    EXPECT_FALSE(alerts::alert_json(episode).contains("plannedSeconds"));
}

TEST(AlertPayload, WebhookJsonHasTheDocumentedShape) {
    alerts::Alert a = alert_with("Rex", 761'000, {{"bark", 761'000, 0.5}});
    a.session_id = 12;
    a.session_started_at = "2026-12-19T08:00:00.000Z";
    // Comparing the text also fixes the order of the members, which is not the alphabetical one a
    // plain nlohmann::json object would write. Adding, renaming or moving a member changes what a
    // webhook receives and fails here.
    EXPECT_EQ(alerts::alert_json(a).dump(),
              R"({"event":"episode","dog":"Rex","sessionId":12,"sessionStartedAt":"2026-12-19T08:00:00.000Z",)"
              R"("offsetMs":761000,"vocalizations":[{"type":"bark","offsetMs":761000,"confidence":0.5}],)"
              R"("snapshotJpegBase64":null})");
    a.snapshot_jpeg = std::string("\xff\xd8\xff", 3);
    // Base64 turns three bytes into four characters without padding: ff d8 ff splits into the
    // six-bit values 63, 61, 35 and 63, which are /, 9, j and /.
    EXPECT_EQ(alerts::alert_json(a)["snapshotJpegBase64"], "/9j/");
}

}  // namespace
}  // namespace hl
