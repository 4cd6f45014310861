/*
 * Feeds JSON texts to the telemetry and feedback checks and compares the refusal messages word for
 * word, so changing a message means changing these tests. A result either holds a value and an
 * empty refusal, or no value and a reason.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "body_checks.h"

namespace {

using nlohmann::json;

json feedback(json email) {
    json f = {{"category", "feature"}, {"description", "Dark mode for the phone"}, {"version", "1.0.0"}, {"os", "Linux"}};
    // A null `email` leaves the member out altogether, which is accepted, while an empty string is
    // sent and refused.
    if (!email.is_null()) f["email"] = email;
    return f;
}

TEST(BodyChecks, TextLimitsCountCharactersNotBytes) {
    // The page cuts texts by characters; a message of 500 "é" is 1000 bytes.
    std::string e500, e501;
    // The two bytes are one "é" in UTF-8, so a limit counted in bytes would already refuse this
    // text.
    for (int i = 0; i < 500; ++i) e500 += "\xC3\xA9";
    e501 = e500 + "\xC3\xA9";
    json crash = {{"event", "crash"}, {"app_version", "1.0.0"}, {"os", "linux"}, {"arch", "aarch64"}};
    crash["metadata"] = {{"error", e500}};
    EXPECT_TRUE(vendor::check_telemetry(crash.dump()).value.has_value());
    crash["metadata"] = {{"error", e501}};
    EXPECT_EQ(vendor::check_telemetry(crash.dump()).refusal, "`metadata.error` is longer than 500 characters");
}

// Each case varies just the e-mail, so a refusal can come from no other member.
TEST(BodyChecks, RefusalsNameTheMember) {
    struct Case {
        json body;
        std::string refusal;
    };
    const Case cases[] = {
        {feedback("sam@example.org"), ""},
        {feedback(json()), ""},
        {feedback(""), "`email` must not be empty"},
        {feedback("sam@localhost"), "`email` is not an e-mail address"},
        {feedback("@example.org"), "`email` is not an e-mail address"},
        {feedback("sam@@example.org"), "`email` is not an e-mail address"},
        {feedback("sam smith@example.org"), "`email` is not an e-mail address"},
        {feedback(1), "`email` must be a string"},
    };
    for (const auto& c : cases) {
        auto checked = vendor::check_feedback(c.body.dump());
        // The body is printed on failure because the loop would not otherwise show which case
        // broke.
        EXPECT_EQ(checked.refusal, c.refusal) << c.body.dump();
        EXPECT_EQ(checked.value.has_value(), c.refusal.empty()) << c.body.dump();
    }
}

}  // namespace
