// Turning tool error output and folder names into answer text.
#include <gtest/gtest.h>

#include "media/text.h"

using hl::media::first_chars;
using hl::media::is_valid_utf8;
using hl::media::utf8_lossy;

namespace {
const std::string R = "\xEF\xBF\xBD";  // U+FFFD
}

TEST(MediaText, LossyDecodingReplacesEachMaximalInvalidPart) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xF0\x9F\x90\xB6", "caf\xC3\xA9 \xF0\x9F\x90\xB6"},  // é and a dog emoji pass through
        {"a\xFF" "b", "a" + R + "b"},
        {"\xC3", R},                                 // truncated two-byte sequence at the end
        {"\xE2\x82" "x", R + "x"},                   // truncated three-byte prefix: one replacement
        {"\xF0\x9F\x90", R},                         // truncated four-byte prefix: one replacement
        {"\xC0\xAF", R + R},                         // overlong: each byte on its own
        {"\xED\xA0\x80", R + R + R},                 // a surrogate is never valid
        {"\xF4\x90\x80\x80", R + R + R + R},         // beyond U+10FFFF
        {"\x80\x80", R + R},                         // stray continuation bytes
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
        EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.in)));
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

TEST(MediaText, CutsByCharactersNotBytes) {
    std::string dogs;
    for (int i = 0; i < 5; ++i) dogs += "\xF0\x9F\x90\xB6";
    EXPECT_EQ(first_chars(dogs, 3), dogs.substr(0, 12));
    EXPECT_EQ(first_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
    EXPECT_EQ(first_chars("short", 300), "short");
    EXPECT_EQ(first_chars("", 5), "");
    EXPECT_EQ(first_chars("abc", 0), "");
}

TEST(MediaText, TwoDecimalsFollowTheExactBinaryValue) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {2.675, "2.67"}, {2.5, "2.50"}, {0, "0.00"}, {3, "3.00"},
        {0.125, "0.12"},   // an exact tie rounds to even
        {0.375, "0.38"},
        {1.005, "1.00"},   // stored just below 1.005
        {-0.5, "-0.50"},   {1234567.891, "1234567.89"},
    };
    for (const auto& c : cases) EXPECT_EQ(hl::media::two_decimals(c.v), c.text) << c.v;
}
