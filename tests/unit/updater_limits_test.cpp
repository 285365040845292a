#include "platform/facilities/updater_limits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using platform::next_hop;
using platform::StallRule;
using platform::StallWatch;
using std::chrono::milliseconds;

TEST(RedirectHop, OnlyHttpsHopsWithinTheBoundAreFollowed) {
    const std::string from = "https://feed.example/download/latest.json?x=1";
    struct Case {
        const char* what;
        std::optional<std::string> location;
        int hops_before;
        std::string next;   // empty: refused
        std::string error;  // when refused
    } cases[] = {
        {"absolute", "https://cdn.example/r/1.json", 0, "https://cdn.example/r/1.json", ""},
        {"relative path", "/other/feed.json", 0, "https://feed.example/other/feed.json", ""},
        {"relative to the folder", "v2.json", 0, "https://feed.example/download/v2.json", ""},
        {"scheme-relative", "//mirror.example:8443/f", 0, "https://mirror.example:8443/f", ""},
        {"fragment dropped", "https://cdn.example/f#part", 0, "https://cdn.example/f", ""},
        {"upper-case scheme", "HTTPS://CDN.example/f", 0, "https://cdn.example/f", ""},
        {"last allowed hop", "https://cdn.example/f", 4, "https://cdn.example/f", ""},
        {"plain http", "http://feed.example/f", 0, "",
         "only https addresses are allowed: the server redirected to http://feed.example/f"},
        {"scheme-relative keeps https", "//feed.example/x", 0, "https://feed.example/x", ""},
        {"another scheme", "ftp://feed.example/f", 0, "",
         "only https addresses are allowed: the server redirected to ftp://feed.example/f"},
        {"data address", "data:text/plain,hi", 0, "",
         "the server redirected to an invalid address: data:text/plain,hi"},
        {"no Location", std::nullopt, 0, "", "the server redirected without a Location"},
        {"empty Location", "", 0, "", "the server redirected without a Location"},
        {"unreadable", "https://[bad/", 0, "",
         "the server redirected to an invalid address: https://[bad/"},
        {"one hop too many", "https://cdn.example/f", 5, "", "too many redirects: more than 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto location = c.location ? std::optional<std::string_view>(*c.location) : std::nullopt;
        auto r = next_hop(from, location, c.hops_before, 5);
        if (c.next.empty()) {
            ASSERT_FALSE(r) << *r;
            EXPECT_EQ(r.error(), c.error);
        } else {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, c.next);
        }
    }
}

TEST(RedirectHop, RedirectStatusesAreTheFiveThatSendElsewhere) {
    for (unsigned s : {301u, 302u, 303u, 307u, 308u}) EXPECT_TRUE(platform::is_redirect(s)) << s;
    for (unsigned s : {200u, 204u, 300u, 304u, 305u, 306u, 309u, 404u})
        EXPECT_FALSE(platform::is_redirect(s)) << s;
}

// Windows of one second at 1000 bytes a second, so bytes and milliseconds read alike.
TEST(StallRule, EachWindowMustBringTheLeastRate) {
    const StallRule rule{1000, milliseconds(1000)};
    const StallWatch::Time t0{};
    struct Case {
        const char* what;
        milliseconds at;  // the look, from the window's start
        uint64_t brought;
        bool kept_up;
    } cases[] = {
        {"exactly the rate", milliseconds(1000), 1000, true},
        {"one byte short", milliseconds(1000), 999, false},
        {"nothing at all", milliseconds(1000), 0, false},
        {"a late look asks for more", milliseconds(1500), 1000, false},
        {"a late look with enough", milliseconds(1500), 1500, true},
        {"a look at the start", milliseconds(0), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StallWatch watch(rule, t0);
        EXPECT_EQ(watch.window_end(), t0 + milliseconds(1000));
        EXPECT_EQ(watch.kept_up(t0 + c.at, c.brought), c.kept_up);
        // The next window starts at the look, from what had come by then.
        EXPECT_EQ(watch.window_end(), t0 + c.at + milliseconds(1000));
    }
}

TEST(StallRule, WindowsAreJudgedOneByOneFromTheirOwnStart) {
    const StallRule rule{1000, milliseconds(1000)};
    const StallWatch::Time t0{};
    StallWatch watch(rule, t0);
    // A fast first window does not carry a silent second one.
    EXPECT_TRUE(watch.kept_up(t0 + milliseconds(1000), 50000));
    EXPECT_FALSE(watch.kept_up(t0 + milliseconds(2000), 50000));
    EXPECT_TRUE(watch.kept_up(t0 + milliseconds(3000), 51000));

    // A restart (an answer's head after a long wait) counts from its own moment and bytes.
    StallWatch head(rule, t0);
    head.restart(t0 + milliseconds(900), 0);
    EXPECT_EQ(head.window_end(), t0 + milliseconds(1900));
    EXPECT_TRUE(head.kept_up(t0 + milliseconds(1900), 1000));
    head.restart(t0 + milliseconds(2000), 7000);
    EXPECT_FALSE(head.kept_up(t0 + milliseconds(3000), 7999));
}

TEST(StallRule, LimitsReadAsTheirUnit) {
    EXPECT_EQ(platform::duration_text(milliseconds(30000)), "30 s");
    EXPECT_EQ(platform::duration_text(milliseconds(800)), "800 ms");
    EXPECT_EQ(platform::duration_text(milliseconds(1500)), "1500 ms");
}

}  // namespace
