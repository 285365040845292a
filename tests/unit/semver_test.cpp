/*
 * Checks that version text is split into numbers and dot-separated identifiers, written back
 * unchanged, and ranked by precedence. The parser's result tests false when it refuses the text,
 * so the tables check that before they read or compare the parts. Ordering is judged by the sign
 * of the comparison result, not by a particular number.
 */
#include "platform/util/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::compare;
using platform::parse_semver;

TEST(Semver, ParsesEveryPart) {
    auto v = parse_semver("1.22.333-rc.1.x-y+build.007");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 22u);
    EXPECT_EQ(v->patch, 333u);
    // Only the first hyphen after the patch number opens the pre-release part; the one in x-y
    // stays inside its identifier. Identifiers are kept as text, which is how 007 survives the way
    // back to a string.
    EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1", "x-y"}));
    EXPECT_EQ(v->build, (std::vector<std::string>{"build", "007"}));
    EXPECT_EQ(v->to_string(), "1.22.333-rc.1.x-y+build.007");
}

TEST(Semver, RoundTripsThroughText) {
    // The last entry has 2^64-1 as its major number, the largest value that fits 64 bits; one more
    // is refused in the malformed list below.
    for (const char* text :
         {"0.4.1", "0.0.0", "10.20.30", "1.0.0-alpha", "1.0.0+meta", "1.0.0-0.3.7",
          "1.0.0-x.7.z.92", "1.0.0-rc-1+a-b.c", "18446744073709551615.0.0"}) {
        auto v = parse_semver(text);
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(v->to_string(), text);
    }
}

TEST(Semver, RefusesMalformedText) {
    for (const char* text : {"",         "1",
                             "1.2",      "1.2.3.4",
                             "v1.2.3",   " 1.2.3",
                             "1.2.3 ",   "01.2.3",
                             "1.02.3",   "1.2.03",
                             "1.2.3-",   "1.2.3+",
                             "1.2.3-01", "1.2.3-a..b",
                             "1.2.3-a.", "1.2.3+a..b",
                             "1.2.3-é",  "1.2.3-a_b",
                             "-1.2.3",   "1.-2.3",
                             "1.2.3-+",  "18446744073709551616.0.0",
                             "a.b.c"}) {
        EXPECT_FALSE(parse_semver(text)) << text;
    }
}

TEST(Semver, LeadingZerosAreFineInBuildMetadataOnly) {
    EXPECT_TRUE(parse_semver("1.0.0+001"));
    EXPECT_TRUE(parse_semver("1.0.0-0a"));  // alphanumeric, not numeric
    EXPECT_FALSE(parse_semver("1.0.0-001"));
}

// Each version in the list ranks strictly below the next one.
TEST(Semver, PrecedenceFollowsTheOrderingRules) {
    // Identifiers made of digits compare as numbers, so 2 comes before 10, and they rank below
    // those with letters. The long run of nines exceeds 64 bits, so it has to be ranked without
    // being squeezed into such an integer.
    const std::vector<std::string> ascending = {
        "0.4.0",
        "0.4.1-alpha",
        "0.4.1",
        "0.10.0",
        "1.0.0-0",
        "1.0.0-2",
        "1.0.0-10",
        "1.0.0-99999999999999999999999",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "1.9.0",
        "1.10.0",
        "2.0.0",
        "2.1.0",
        "2.1.1",
    };
    for (size_t i = 0; i + 1 < ascending.size(); ++i) {
        auto a = parse_semver(ascending[i]);
        auto b = parse_semver(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i] << " / " << ascending[i + 1];
        EXPECT_LT(compare(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(compare(*b, *a), 0) << ascending[i + 1] << " > " << ascending[i];
        EXPECT_EQ(compare(*a, *a), 0) << ascending[i];
    }
}

TEST(Semver, BuildMetadataDoesNotOrder) {
    EXPECT_EQ(compare(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")), 0);
    EXPECT_EQ(compare(*parse_semver("1.0.0-rc.1+x"), *parse_semver("1.0.0-rc.1")), 0);
}

}  // namespace
