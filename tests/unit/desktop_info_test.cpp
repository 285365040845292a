/*
 * Checks the path from settings to the JSON text a page reads. desktop_info_of combines the
 * Settings with a version and two flags into a DesktopInfo, and desktop_info_json turns that into
 * text. The tests compare whole strings, so a renamed, reordered or added key fails them.
 */
#include "desktop_info.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/util/json.h"

namespace plenvak {
namespace {

TEST(DesktopInfo, ExactBytesInKeyOrder) {
    const DesktopInfo info = desktop_info_of(Settings{}, "0.4.1", false, false);
    EXPECT_EQ(desktop_info_json(info),
              R"({"version":"0.4.1","platform":"linux","closeToTray":true,"autostart":false,)"
              R"("pttEnabled":false,"pttKey":"Backquote","pttMethod":"hotkey"})");
}

TEST(DesktopInfo, EscapesTheKeyTextAndKeepsNonAscii) {
    Settings settings{.closeToTray = false, .pttEnabled = true, .pttKey = "Ctrl+\"ä€\\\x01\n"};
    const DesktopInfo info = desktop_info_of(settings, "1.0.0-rc.1", true, false);
    EXPECT_EQ(
        desktop_info_json(info),
        "{\"version\":\"1.0.0-rc.1\",\"platform\":\"linux\",\"closeToTray\":false,"
        "\"autostart\":true,\"pttEnabled\":true,"
        "\"pttKey\":\"Ctrl+\\\"\xc3\xa4\xe2\x82\xac\\\\\\u0001\\n\",\"pttMethod\":\"hotkey\"}");

    // What the page reads back is the key text unchanged.
    auto parsed = platform::json::parse(desktop_info_json(info));
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const platform::json::Value* key = parsed->find("pttKey");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->s, settings.pttKey);
}

TEST(DesktopInfo, FieldsFromTheirSources) {
    Settings settings{.closeToTray = false, .pttEnabled = true, .pttKey = "KeyF"};
    EXPECT_EQ(desktop_info_of(settings, "0.4.1", true, true),
              (DesktopInfo{"0.4.1", "linux", false, true, true, "KeyF", "hook"}));
    // With the same settings, the last flag alone moves pttMethod from "hook" to "hotkey".
    EXPECT_EQ(desktop_info_of(settings, "0.4.1", false, false).pttMethod, "hotkey");
}

}  // namespace
}  // namespace plenvak
