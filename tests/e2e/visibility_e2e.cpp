// Closing the main window hides it to the tray or ends the program, as the user's setting
// says at the moment of the close; a start with "--minimized" keeps the window hidden.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "harness/test.h"

namespace e2e {
namespace {

using nlohmann::json;

const std::string title = "Plenvak";

class Visibility : public Test {
  protected:
    Client open(std::vector<std::string> args = {}) {
        app_.emplace(launch(profile_, app_binary(), std::move(args)));
        return wait_client(*app_, top_document(web_url("/")), 30s);
    }

    void write_settings(const std::string& text) {
        auto folder = profile_.config / "com.plenvak.desktop";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "desktop-settings.json") << text;
    }

    WindowInfo shown_window() {
        std::optional<WindowInfo> w =
            x_.find_window([](const WindowInfo& i) { return i.title == title && i.viewable; }, 15s);
        if (!w) throw std::runtime_error("the main window was not shown");
        return *w;
    }

    // The app's windows titled like the main window that are on screen.
    size_t viewable_main_windows() {
        size_t n = 0;
        for (const auto& w : x_.windows()) n += w.title == title && w.viewable;
        return n;
    }

    void expect_exit_status_0() {
        auto status = app_->wait_exit(15s);
        ASSERT_TRUE(status) << "still running after the close";
        EXPECT_TRUE(status->success()) << status->describe();
    }

    Profile profile_;
    X x_;
    std::optional<Process> app_;
};

TEST_F(Visibility, CloseHidesToTheTrayByDefault) {
    Client c = open();
    WindowInfo w = shown_window();
    ASSERT_TRUE(svc().eval(c, "window.__e2eMark = 'kept'; return null;").ok);
    x_.close(w.id);
    EXPECT_TRUE(X::wait_until([&] { return !x_.viewable(w.id); }, 15s)) << "still on screen";
    // The program and the page in the hidden window run on.
    EvalResult r = svc().eval(c, "return window.__e2eMark;");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, "kept");
    EXPECT_TRUE(app_->running());
    EXPECT_TRUE(x_.exists(w.id)) << "the window was destroyed";
}

TEST_F(Visibility, CloseQuitsWhenTheSettingsSayNotToKeepToTheTray) {
    write_settings(R"({"closeToTray":false})");
    open();
    x_.close(shown_window().id);
    expect_exit_status_0();
}

TEST_F(Visibility, SettingChangedWhileRunningAppliesToTheNextClose) {
    Client c = open();
    WindowInfo w = shown_window();
    EvalResult r =
        svc().eval(c, "return await window.__PLENVAK_DESKTOP__.set({closeToTray: false});", 15s);
    ASSERT_TRUE(r.ok) << r.error;
    json info = r.value.is_string() ? json::parse(r.value.get<std::string>()) : r.value;
    EXPECT_EQ(info.value("closeToTray", true), false) << r.value.dump();
    x_.close(w.id);
    expect_exit_status_0();
}

TEST_F(Visibility, MinimizedStartKeepsTheWindowHidden) {
    Client c = open({"--minimized"});
    // The page has loaded and answers: the window had every chance to show by now.
    ASSERT_TRUE(svc().eval(c, "return document.readyState;").ok);
    EXPECT_EQ(viewable_main_windows(), 0u);
    EXPECT_TRUE(app_->running());
}

TEST_F(Visibility, OnlyTheExactFlagStartsHidden) {
    for (const char* arg : {"--MINIMIZED", "--minimized=1", "-minimized"}) {
        SCOPED_TRACE(arg);
        uint64_t before = svc().last_client_serial();
        app_.emplace(launch(profile_, app_binary(), {arg}));
        wait_client(*app_, top_document(web_url("/")), 30s, before);
        WindowInfo w = shown_window();
        EXPECT_TRUE(w.viewable);
        app_->kill();
        ASSERT_TRUE(X::wait_until([&] { return !x_.exists(w.id); }, 15s));
    }
}

}  // namespace
}  // namespace e2e
