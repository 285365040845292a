// Push-to-talk as a user meets it: the key chosen by the page works while another program has
// the keyboard, whatever lock is on and while the window is hidden; a held key speaks once;
// a changed key replaces the old one; a key another program holds is refused with the
// settings kept.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/app_test.h"

// Last: Xlib defines macros with common names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The web client's KeyboardEvent code of a key and its xdotool name on a US layout.
struct Key {
    std::string code;
    std::string xdotool;
};
const Key key_v{"KeyV", "v"};
const Key key_b{"KeyB", "b"};

// Another X client: a plain window of its own connection that takes the keyboard focus, and
// optionally grabs a key system-wide as a rival program would.
class OtherClient {
  public:
    OtherClient() {
        display_ = XOpenDisplay(desktop().display.name().c_str());
        if (!display_) throw std::runtime_error("cannot open the display");
        window_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 300, 200, 0, 0, 0);
        XStoreName(display_, window_, "other program");
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | FocusChangeMask);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    ~OtherClient() {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    XWindow window() const { return window_; }
    void grab(KeySym sym) {
        XGrabKey(display_, XKeysymToKeycode(display_, sym), AnyModifier,
                 DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
    }
    void ungrab(KeySym sym) {
        XUngrabKey(display_, XKeysymToKeycode(display_, sym), AnyModifier,
                   DefaultRootWindow(display_));
        XSync(display_, False);
    }

  private:
    ::Display* display_ = nullptr;
    ::Window window_ = 0;
};

class Ptt : public AppTest {
  protected:
    // The app with the web client loaded, the page keeping every push-to-talk event it hears.
    void start_recording(Launch how = {}) {
        page_ = open(std::move(how));
        EvalResult r = svc().eval(page_, R"(
            window.__ptt = [];
            window.addEventListener('plenvak-ptt', (e) => window.__ptt.push(e.detail.down));
            return null;)");
        ASSERT_TRUE(r.ok) << r.error;
    }

    json saved_settings() const {
        std::ifstream in(settings_file(profile()));
        return json::parse(in);
    }

    // set_ptt's answer: the desktop record on success, else the rejection.
    EvalResult set_ptt(bool enabled, const std::string& code) {
        return svc().eval(page_,
                          "return JSON.parse(JSON.stringify(await "
                          "__SHELL__.core.invoke('set_ptt', {enabled: " +
                              std::string(enabled ? "true" : "false") +
                              ", code: " + json(code).dump() + "})));",
                          15s);
    }
    void enable(const std::string& code) {
        EvalResult r = set_ptt(true, code);
        ASSERT_TRUE(r.ok) << r.error;
    }

    json events() {
        EvalResult r = svc().eval(page_, "return window.__ptt;");
        if (!r.ok) throw std::runtime_error("cannot read the page's events: " + r.error);
        return r.value;
    }
    // Waits until the page has seen exactly these events.
    ::testing::AssertionResult saw(const json& want) {
        json got;
        X::wait_until(
            [&] {
                got = events();
                return got.size() >= want.size();
            },
            10s, 100ms);
        if (got == want) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the page saw " << got.dump() << ", not " << want.dump();
    }

    // A press and a release of the key while the other client has the focus.
    void tap(const Key& key) {
        x().keydown(key.xdotool);
        x().keyup(key.xdotool);
    }

    void focus_other() {
        x().activate(other_.window());
        ASSERT_TRUE(X::wait_until([&] { return x().active_window() == other_.window(); }, 10s))
            << "the other client did not get the focus";
    }

    Client page_;
    OtherClient other_;
};

TEST_F(Ptt, PressAndReleaseReachThePageWhileAnotherClientHasTheKeyboard) {
    start_recording();
    EvalResult r = set_ptt(true, "KeyV");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value.value("pttEnabled", false), true) << r.value.dump();
    EXPECT_EQ(r.value.value("pttKey", ""), "KeyV");
    EXPECT_EQ(r.value.value("pttMethod", ""), "hotkey");
    EXPECT_EQ(saved_settings()["pttEnabled"], true);
    EXPECT_EQ(saved_settings()["pttKey"], "KeyV");
    focus_other();
    x().keydown("v");
    EXPECT_TRUE(saw({true}));
    x().keyup("v");
    EXPECT_TRUE(saw({true, false}));
    EXPECT_EQ(x().active_window(), other_.window()) << "the key took the focus away";
}

TEST_F(Ptt, WorksWhateverLockIsOn) {
    start_recording();
    enable("KeyV");
    focus_other();
    json want = json::array();
    for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
        SCOPED_TRACE(lock);
        x().key(lock);  // on
        tap(key_v);
        want.push_back(true);
        want.push_back(false);
        EXPECT_TRUE(saw(want));
        x().key(lock);  // off again
    }
}

TEST_F(Ptt, HeldKeyGivesOnePressAndOneRelease) {
    start_recording();
    enable("KeyV");
    focus_other();
    x().keydown("v");
    // Longer than the display's repeat delay: the key repeats meanwhile.
    std::this_thread::sleep_for(1500ms);
    x().keyup("v");
    EXPECT_TRUE(saw({true, false}));
    // Nothing more comes after the release either.
    tap(key_b);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(events(), json({true, false}));
}

TEST_F(Ptt, ReachesThePageOfAHiddenWindow) {
    start_recording({.args = {"--minimized"}});
    enable("KeyV");
    focus_other();
    tap(key_v);
    EXPECT_TRUE(saw({true, false}));
}

TEST_F(Ptt, AnotherKeyReplacesTheOldOne) {
    start_recording();
    enable("KeyV");
    enable("KeyB");
    focus_other();
    tap(key_v);  // would come first, were it still registered
    tap(key_b);
    EXPECT_TRUE(saw({true, false}));
    // The same key again is registered anew.
    enable("KeyB");
    tap(key_b);
    EXPECT_TRUE(saw({true, false, true, false}));
}

TEST_F(Ptt, OffAndRefusedKeysRegisterNothingAndKeepTheSettings) {
    const std::string unknown =
        "\" as a valid key for hotkey, please report the key if it should be one";
    struct Case {
        bool enabled;
        std::string code;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {false, "KeyB", ""},
        {true, "ControlLeft", "bad key ControlLeft: Couldn't recognize \"ControlLeft" + unknown},
        {true, "Mouse4", "mouse buttons need the keyboard/mouse hook, which could not start"},
        {true, "mouse4", "bad key mouse4: Couldn't recognize \"mouse4" + unknown},
        {true, "Shift+", "bad key Shift+: Found empty token while parsing hotkey: Shift+"},
    };
    start_recording();
    focus_other();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        enable("KeyV");  // each case must drop the key registered before it
        EvalResult r = set_ptt(c.enabled, c.code);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.value.value("pttEnabled", true), c.enabled) << r.value.dump();
        } else {
            ASSERT_FALSE(r.ok) << r.value.dump();
            EXPECT_EQ(r.error, c.error);
        }
        EXPECT_EQ(saved_settings()["pttEnabled"], c.enabled);
        EXPECT_EQ(saved_settings()["pttKey"], c.code);
        EvalResult info =
            svc().eval(page_, "return await __SHELL__.core.invoke('desktop_info', {});");
        ASSERT_TRUE(info.ok) << info.error;
        json record =
            info.value.is_string() ? json::parse(info.value.get<std::string>()) : info.value;
        EXPECT_EQ(record.value("pttKey", ""), c.code);
        tap(key_v);
        tap(key_b);
    }
    // Every key stayed silent.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(events(), json::array());
}

TEST_F(Ptt, AnEmptyCodeKeepsTheStoredKey) {
    start_recording();
    EvalResult r = set_ptt(true, "");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value.value("pttKey", ""), "Backquote");
    focus_other();
    tap({"Backquote", "grave"});
    EXPECT_TRUE(saw({true, false}));
}

TEST_F(Ptt, AKeyAnotherProgramHoldsIsRefusedWithTheSettingsSaved) {
    start_recording();
    other_.grab(XK_b);
    EvalResult r = set_ptt(true, "KeyB");
    ASSERT_FALSE(r.ok) << r.value.dump();
    EXPECT_EQ(r.error, "cannot register the shortcut KeyB: another program has taken this key");
    EXPECT_EQ(saved_settings()["pttEnabled"], true);
    EXPECT_EQ(saved_settings()["pttKey"], "KeyB");
    EXPECT_TRUE(app().running());
    // Once the other program lets go, the same key registers.
    other_.ungrab(XK_b);
    enable("KeyB");
    focus_other();
    tap(key_b);
    EXPECT_TRUE(saw({true, false}));
}

TEST_F(Ptt, ArgumentsOfTheWrongTypeChangeNothing) {
    start_recording();
    EvalResult r = svc().eval(
        page_, "return await __SHELL__.core.invoke('set_ptt', {enabled: 'yes', code: 'KeyB'});");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind("invalid args `enabled` for command `set_ptt`: ", 0), 0u) << r.error;
    r = svc().eval(page_, "return await __SHELL__.core.invoke('set_ptt', {enabled: true});");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind("invalid args `code` for command `set_ptt`: ", 0), 0u) << r.error;
    EXPECT_FALSE(fs::exists(settings_file(profile())));
}

TEST_F(Ptt, TheSavedKeyIsRegisteredAtStart) {
    write_settings(profile(), R"({"closeToTray":true,"pttEnabled":true,"pttKey":"Shift+KeyV"})");
    start_recording();
    focus_other();
    tap(key_v);  // without Shift: not the shortcut
    x().keydown("shift");
    tap(key_v);
    x().keyup("shift");
    EXPECT_TRUE(saw({true, false}));
    // Shift let go before V: the release still ends the press, or the microphone stays on.
    x().keydown("shift");
    x().keydown("v");
    EXPECT_TRUE(saw({true, false, true}));
    x().keyup("shift");
    x().keyup("v");
    EXPECT_TRUE(saw({true, false, true, false}));
}

TEST_F(Ptt, ABadSavedKeyIsReportedAndTheProgramRunsOn) {
    write_settings(profile(), R"({"closeToTray":true,"pttEnabled":true,"pttKey":"Nope"})");
    start_recording();
    EXPECT_TRUE(app().wait_output(
        "ptt: bad key Nope: Couldn't recognize \"Nope\" as a valid key for hotkey", 10s, true))
        << app().read_stderr();
    EXPECT_TRUE(svc().eval(page_, "return 1;").ok);
}

TEST_F(Ptt, KeysAreFoundByTheirPlaceNotByTheLayout) {
    start_recording();
    enable("KeyQ");
    auto setxkbmap = [&](const char* layout) {
        Process p = display_program("setxkbmap", {"-layout", layout});
        auto status = p.wait_exit(10s);
        ASSERT_TRUE(status && status->success()) << "setxkbmap " << layout;
    };
    // On AZERTY the key in the place of QWERTY's Q types "a".
    setxkbmap("fr");
    focus_other();
    tap({"KeyQ", "a"});
    bool ok = saw({true, false});
    setxkbmap("us");
    EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace e2e
