// Closing the main window hides it to the tray or ends the program, as the user's setting
// says at the moment of the close; a start with "--minimized" keeps the window hidden.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "harness/app_test.h"

namespace e2e {
namespace {

using nlohmann::json;

class Visibility : public AppTest {};

TEST_F(Visibility, CloseHidesToTheTrayByDefault) {
    Client c = open();
    WindowInfo w = shown_main_window();
    ASSERT_TRUE(svc().eval(c, "window.__e2eMark = 'kept'; return null;").ok);
    x().close(w.id);
    EXPECT_TRUE(X::wait_until([&] { return !x().viewable(w.id); }, 15s)) << "still on screen";
    // The program and the page in the hidden window run on.
    EvalResult r = svc().eval(c, "return window.__e2eMark;");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, "kept");
    EXPECT_TRUE(app().running());
    EXPECT_TRUE(x().exists(w.id)) << "the window was destroyed";
}

TEST_F(Visibility, CloseQuitsWhenTheSettingsSayNotToKeepToTheTray) {
    write_settings(profile(), R"({"closeToTray":false})");
    open();
    x().close(shown_main_window().id);
    EXPECT_TRUE(ended_cleanly()) << "after the close";
}

TEST_F(Visibility, SettingChangedWhileRunningAppliesToTheNextClose) {
    Client c = open();
    WindowInfo w = shown_main_window();
    EvalResult r =
        svc().eval(c, "return await window.__PLENVAK_DESKTOP__.set({closeToTray: false});", 15s);
    ASSERT_TRUE(r.ok) << r.error;
    json info = r.value.is_string() ? json::parse(r.value.get<std::string>()) : r.value;
    EXPECT_EQ(info.value("closeToTray", true), false) << r.value.dump();
    x().close(w.id);
    EXPECT_TRUE(ended_cleanly()) << "after the close";
}

TEST_F(Visibility, MinimizedStartKeepsTheWindowHidden) {
    Client c = open({.args = {"--minimized"}});
    // The page has loaded and answers: the window had every chance to show by now.
    ASSERT_TRUE(svc().eval(c, "return document.readyState;").ok);
    EXPECT_EQ(shown_main_windows(), 0u);
    EXPECT_TRUE(app().running());
}

TEST_F(Visibility, OnlyTheExactFlagStartsHidden) {
    for (const char* arg : {"--MINIMIZED", "--minimized=1", "-minimized"}) {
        SCOPED_TRACE(arg);
        open({.args = {arg}});
        WindowInfo w = shown_main_window();
        EXPECT_TRUE(w.viewable);
        app().kill();
        ASSERT_TRUE(X::wait_until([&] { return !x().exists(w.id); }, 15s));
    }
}

}  // namespace
}  // namespace e2e
