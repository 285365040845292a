// The release manifest: what a feed's JSON must hold, the texts of its faults, the choice of
// this build's package and the order of versions.
#include "platform/util/release_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::ReleaseManifest;

// In order of preference: the AppImage package is tried first, the plain platform key second.
const std::vector<std::string> keys = {"linux-x86_64-appimage", "linux-x86_64"};

// A text that does not parse gets its own prefix, so it cannot be mistaken for a fault found by
// the manifest reader. The duplicate field cases also need the parser to let repeated keys
// through, since it is the reader that reports them.
platform::Result<ReleaseManifest> read(const std::string& text) {
    auto v = platform::json::parse(text);
    if (!v) return platform::err("not JSON: " + v.error());
    return platform::read_release_manifest(*v);
}

TEST(ReleaseManifest, FaultsAreRefusedWithTheirTexts) {
    // `name` is another spelling of `version`, so giving both is a duplicate, reported under the
    // spelling that came second. 30 February has the right form and fails only on its range, hence
    // the different text. "1.0" fails because a semantic version needs three numbers.
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"url":"https://x/p","signature":"s"})", "missing field `version`"},
        {R"({"version":"1.0.0","version":"1.0.1","url":"https://x/p","signature":"s"})",
         "duplicate field `version`"},
        {R"({"version":"1.0.0","name":"1.0.0","url":"https://x/p","signature":"s"})",
         "duplicate field `name`"},
        {R"({"version":"1.0.0","url":"https://x/p","url":"https://x/q","signature":"s"})",
         "duplicate field `url`"},
        {R"({"version":"1.0.0","notes":"a","notes":"b","url":"https://x/p","signature":"s"})",
         "duplicate field `notes`"},
        {R"({"version":"1.0.0","signature":"s"})",
         "the `url` field was not set on the updater response"},
        {R"({"version":"1.0.0","url":"https://x/p"})",
         "the `signature` field was not set on the updater response"},
        {R"({"version":"1.0.0","pub_date":"yesterday","url":"https://x/p","signature":"s"})",
         "invalid value for `pub_date`: input is not in the form "
         "YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM)"},
        {R"({"version":"1.0.0","pub_date":"2026-02-30T10:00:00Z","url":"https://x/p","signature":"s"})",
         "invalid value for `pub_date`: input is out of range"},
        {R"({"version":1,"url":"https://x/p","signature":"s"})",
         "invalid type: integer `1`, expected a string"},
        {R"({"version":"1.0","url":"https://x/p","signature":"s"})",
         "invalid value: string \"1.0\", expected a semantic version"},
        {R"({"version":"1.0.0","url":"not a url","signature":"s"})",
         "invalid value: string \"not a url\", expected a URL"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
         "missing field `url`"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://x/p"}}})",
         "missing field `signature`"},
        {R"({"version":"1.0.0","platforms":[]})", "invalid type: sequence, expected a map"},
        {R"(["1.0.0"])", "invalid type: sequence, expected struct RemoteRelease"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto m = read(c.json);
        ASSERT_FALSE(m);
        // The whole text is compared, so a changed wording fails here as well as a changed rule.
        EXPECT_EQ(m.error(), c.error);
    }
}

TEST(ReleaseManifest, ReadsVersionsPlatformsAndTheTopLevelPackage) {
    // Fields the reader does not know may have any type and may even repeat, as `extra` does,
    // while the known ones may not. The leading v's are dropped from the version. The feed lists
    // linux-x86_64 first, but the order of `keys` decides, not that of the feed.
    auto m =
        read(R"({"version":"vv0.4.2-beta.1+7","notes":"n","pub_date":"2026-12-01T10:20:30.5+01:00",
        "extra":{"a":[1,2]},"extra":1,
        "platforms":{"linux-x86_64":{"url":"https://dl.example/b","signature":"sb","x":1},
                     "linux-x86_64-appimage":{"url":"https://dl.example/a","signature":"sa"}}})");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version.to_string(), "0.4.2-beta.1+7");
    EXPECT_EQ(m->notes, "n");
    auto p = platform::select_package(*m, keys);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->url, "https://dl.example/a");  // the first key of the build wins
    EXPECT_EQ(p->signature, "sa");

    // Here `name` stands in for `version`, and only the second key is present, so the choice falls
    // through to it.
    m = read(
        R"({"name":"1.2.3","platforms":{"linux-x86_64":{"url":"https://dl.example/b","signature":"sb"}}})");
    ASSERT_TRUE(m) << m.error();
    p = platform::select_package(*m, keys);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->url, "https://dl.example/b");

    // null counts as absent for `notes` and `pub_date`. Without a `platforms` object the package
    // is taken from the top-level url and signature, whatever the build's keys are.
    m = read(
        R"({"version":"1.2.3","notes":null,"pub_date":null,"url":"https://dl.example/p","signature":"s"})");
    ASSERT_TRUE(m) << m.error();
    p = platform::select_package(*m, keys);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->url, "https://dl.example/p");
}

TEST(ReleaseManifest, NeitherPlatformKeyNamesTheKeysTried) {
    // The top-level url and signature are complete, yet they must not be used: once `platforms` is
    // present, a build missing from it gets an error and not a package that may be meant for
    // another system.
    auto m = read(R"({"version":"1.0.0","url":"https://x/top","signature":"s",
        "platforms":{"windows-x86_64":{"url":"https://x/w","signature":"s"}}})");
    ASSERT_TRUE(m) << m.error();
    auto p = platform::select_package(*m, keys);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(),
              "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` "
              "were found in the response `platforms` object");
}

TEST(ReleaseManifest, Rfc3339Dates) {
    // Accepted are 29 February in the leap year 2024, a leap second written as 60, lower-case t
    // and z, and a space in place of the T.
    for (const char* ok : {"2026-12-26T12:00:00Z", "2024-02-29T23:59:60.123-05:30",
                           "2026-01-01t00:00:00z", "2026-01-01 00:00:00+00:00"}) {
        EXPECT_TRUE(platform::check_rfc3339(ok)) << ok;
    }
    // Each text breaks one rule: no time, no offset, 29 February outside a leap year, month 13,
    // hour 24, an offset without its colon, a trailing space, and a fraction without digits.
    for (const char* bad :
         {"2026-12-26", "2026-12-26T12:00:00", "2023-02-29T00:00:00Z", "2026-13-01T00:00:00Z",
          "2026-12-26T24:00:00Z", "2026-12-26T12:00:00+0100", "2026-12-26T12:00:00Z ",
          "2026-12-26T12:00:00.Z"}) {
        EXPECT_FALSE(platform::check_rfc3339(bad)) << bad;
    }
}

TEST(ReleaseOrder, PrecedenceThenBuildMetadata) {
    // Each version ranks below the next.
    const char* order[] = {"0.4.0",        "0.4.1-alpha",   "0.4.1-alpha.1", "0.4.1-alpha.beta",
                           "0.4.1-beta.2", "0.4.1-beta.11", "0.4.1-rc.1",    "0.4.1",
                           "0.4.1+a",      "0.4.1+b",       "0.4.2",         "0.10.0",
                           "1.0.0"};
    // Comparing neighbours covers each step of the list. Numeric parts compare as numbers, so
    // beta.2 ranks below beta.11 and 0.4.2 below 0.10.0, and a numeric part ranks below a word, as
    // alpha.1 does below alpha.beta. Build metadata breaks ties: 0.4.1 is below 0.4.1+a, although
    // semantic version precedence alone would call them equal.
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
        auto a = platform::parse_semver(order[i]);
        auto b = platform::parse_semver(order[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_LT(platform::compare_release(*a, *b), 0) << order[i] << " < " << order[i + 1];
        // The swapped call must give the opposite sign, which a comparison that answers "less" for
        // any unequal pair would fail.
        EXPECT_GT(platform::compare_release(*b, *a), 0) << order[i + 1] << " > " << order[i];
        EXPECT_EQ(platform::compare_release(*a, *a), 0) << order[i];
    }
}

}  // namespace
