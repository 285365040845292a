#include "page_recovery.h"

#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"
#include "start_page.h"

namespace plenvak {
namespace {

using namespace std::chrono_literals;
const CrashClock::time_point t0{1000s};

TEST(PageRecovery, ACrashLoopIsPacedAndForgottenAfterAQuietPeriod) {
    struct Case {
        std::vector<std::chrono::milliseconds> crashes;  // after t0, in order
        std::vector<bool> at_once;                       // what each crash is answered
    } cases[] = {
        {{0s}, {true}},
        {{0s, 1s}, {true, true}},
        // the third within the period is a loop, and so is every one after it
        {{0s, 1s, 2s, 3s}, {true, true, false, false}},
        {{0s, 30s, 59999ms}, {true, true, false}},
        // the first has left the period when the third comes
        {{0s, 30s, 60s}, {true, true, true}},
        // after a quiet period a crash comes back at once again
        {{0s, 1s, 2s, 200s}, {true, true, false, true}},
        {{0s, 1s, 2s, 62s, 63s}, {true, true, false, true, true}},
        {{0s, 1s, 2s, 59s, 61s}, {true, true, false, false, false}},
    };
    for (const auto& c : cases) {
        CrashHistory history;
        std::vector<bool> got;
        for (auto at : c.crashes) got.push_back(note_crash(history, t0 + at));
        EXPECT_EQ(got, c.at_once) << "crashes: " << c.crashes.size();
        EXPECT_LE(history.recent.size(), crash_burst + 1) << "the history stays small";
    }
}

TEST(PageRecovery, ResumesWhereTheWindowWasOnTheServicesPagesOnly) {
    const std::string web(build::web_url);
    const std::string host(build::web_host);
    const std::string domain(build::domain);
    const std::string call = "https://" + host + "/channel/7?x=1#join/AbC123";
    struct Case {
        std::string document;  // empty: nothing committed
        std::string resumed;
    } cases[] = {
        {call, call},
        {"https://" + domain + "/pricing", "https://" + domain + "/pricing"},
        {"", web},
        // the start page: where it was about to hand over, as the page itself reads it
        {start_page_url(call).href(), call},
        {start_page_url(call, true).href(), call},
        {"shell://localhost/index.html?wait=1&next=" + encode_component(call), call},
        {"shell://localhost/index.html", web},
        {"shell://localhost/index.html?next=", web},
        {"shell://localhost/index.html?next=" + encode_component("https://evil.test/"), web},
        {"shell://localhost/index.html?next=" + encode_component("http://" + host + "/"), web},
        {"shell://localhost/index.html?next=https%3A%2F%2F" + host + "%2Fa+b",
         "https://" + host + "/a%20b"},
        // other pages are never resumed: the start page hands over to none of them
        {"shell://localhost/toast.html?next=" + encode_component(call), web},
        {"http://" + host + "/", web},
        {"https://" + host + ".evil.test/", web},
        {"https://evil" + domain + "/", web},
        {"about:blank", web},
    };
    for (const auto& c : cases) {
        std::optional<platform::Url> document;
        if (!c.document.empty()) {
            document = platform::parse_url(c.document);
            ASSERT_TRUE(document) << c.document;
        }
        EXPECT_EQ(resume_address(document, web), c.resumed) << c.document;
    }
}

TEST(PageRecovery, StartPageUrlIsTheLocalStartPage) {
    EXPECT_EQ(start_page_url("https://x.y/a#b").href(),
              "shell://localhost/index.html?next=https%3A%2F%2Fx.y%2Fa%23b");
    EXPECT_EQ(start_page_url("https://x.y/", true).href(),
              "shell://localhost/index.html?next=https%3A%2F%2Fx.y%2F&wait=1");
}

}  // namespace
}  // namespace plenvak
