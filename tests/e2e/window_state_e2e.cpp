// The main window comes back where the user left it: its size, place and maximised state are
// written to ".window-state.json" when the program quits and restored at the next start; a file
// that is not wholly right is ignored and never puts the window off screen.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/status_notifier_watcher.h"
#include "harness/app_test.h"

namespace e2e {
namespace {

using nlohmann::json;

// The main window's inner size when nothing is restored (the default of its attributes).
constexpr int default_width = 1280, default_height = 800;

// The mix of frame position and client size matches what the state file holds, so one value can be
// both requested from the window manager and compared with the saved entry.
struct Outer {
    int x, y, width, height;  // the frame's top left corner, the client area's size
    bool operator==(const Outer&) const = default;
};

// Lets a failed check say for instance "1000x650 at (200, 150)".
std::ostream& operator<<(std::ostream& os, const Outer& o) {
    return os << o.width << "x" << o.height << " at (" << o.x << ", " << o.y << ")";
}

// Builds an entry with all ten fields, as text, so that it can be put into a file or parsed for
// comparison. prev_x and prev_y hold the normal place of a window that is saved maximised.
std::string entry(int width, int height, int x, int y, int prev_x, int prev_y,
                  bool maximized = false) {
    json e = {{"width", width},
              {"height", height},
              {"x", x},
              {"y", y},
              {"prev_x", prev_x},
              {"prev_y", prev_y},
              {"maximized", maximized},
              {"visible", true},
              {"decorated", true},
              {"fullscreen", false}};
    return e.dump();
}

class WindowState : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // Closing the window quits, through the event loop.
        write_settings(profile(), R"({"closeToTray":false})");
    }

    void write_state(const std::string& text) {
        std::ofstream(window_state_file(profile())) << text;
    }
    std::string read_state() { return read_if_any(window_state_file(profile())).value_or(""); }

    Outer outer(XWindow w) {
        Geometry g = x().geometry(w);
        auto frame = x().frame_extents(w);
        const long left = frame.size() == 4 ? frame[0] : 0, top = frame.size() == 4 ? frame[2] : 0;
        return {g.x - int(left), g.y - int(top), g.width, g.height};
    }

    // The window settles at `expected`, as the window manager reports it.
    void expect_outer(XWindow w, const Outer& expected) {
        // The window manager acts on requests in its own time, so the place is polled. On failure
        // it is read once more for the message.
        EXPECT_TRUE(X::wait_until([&] { return outer(w) == expected; }, 10s))
            << "the window is " << outer(w) << ", not " << expected;
    }

    // A new start whose window the user then moves and resizes to `o`.
    WindowInfo start_placed(const Outer& o) {
        open();
        WindowInfo w = shown_main_window();
        x().move_resize(w.id, o.x, o.y, o.width, o.height);
        expect_outer(w.id, o);
        return w;
    }

    bool maximized(XWindow w) {
        return x().has_state(w, "_NET_WM_STATE_MAXIMIZED_VERT") &&
               x().has_state(w, "_NET_WM_STATE_MAXIMIZED_HORZ");
    }

    void quit() {
        x().close(shown_main_window().id);
        ASSERT_TRUE(ended_cleanly()) << "after the close";
    }

    json saved_main() {
        // With exceptions off, broken text gives a discarded value that is no object. The test is
        // then marked as failed, but the caller gets an empty object and runs on with its
        // defaults.
        json all = json::parse(read_state(), nullptr, false);
        if (!all.is_object() || !all.contains("main")) {
            ADD_FAILURE() << "no entry for main in: " << read_state();
            return json::object();
        }
        return all["main"];
    }
};

TEST_F(WindowState, MovedAndResizedWindowComesBackAfterAQuit) {
    const Outer placed{200, 150, 1000, 650};
    start_placed(placed);
    quit();

    const std::string text = read_state();
    EXPECT_EQ(text.rfind("{\n  \"main\": {\n    \"width\": 1000,\n    \"height\": 650,\n", 0), 0u)
        << text;
    EXPECT_EQ(text.back(), '}') << "a line feed after the closing brace";
    json main = saved_main();
    EXPECT_EQ(main, json::parse(entry(1000, 650, 200, 150, main.value("prev_x", -1),
                                      main.value("prev_y", -1))));
    std::vector<std::string> keys;
    for (auto& [k, v] : main.items()) keys.push_back(k);
    // nlohmann sorts keys; the order in the text is checked on the text itself.
    size_t at = 0;
    for (const char* key : {"width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible",
                            "decorated", "fullscreen"}) {
        size_t found = text.find("\"" + std::string(key) + "\":", at);
        EXPECT_NE(found, std::string::npos) << key << " out of order in " << text;
        at = found == std::string::npos ? at : found;
    }

    open();
    expect_outer(shown_main_window().id, placed);
    quit();
    EXPECT_EQ(saved_main().value("x", -1), placed.x);
}

TEST_F(WindowState, MaximisedAtExitKeepsItsNormalPlaceAcrossStarts) {
    const Outer normal{240, 180, 1000, 640};
    WindowInfo w = start_placed(normal);
    x().set_maximized(w.id, true);
    ASSERT_TRUE(X::wait_until([&] { return maximized(w.id); }, 10s));
    quit();
    json main = saved_main();
    EXPECT_EQ(main.value("maximized", false), true) << main.dump();
    EXPECT_EQ(main.value("width", 0), normal.width) << main.dump();
    EXPECT_EQ(main.value("height", 0), normal.height) << main.dump();
    EXPECT_EQ(main.value("prev_x", 0), normal.x) << main.dump();
    EXPECT_EQ(main.value("prev_y", 0), normal.y) << main.dump();

    // Back maximised; quit again as it is: the normal place must survive the second round.
    open();
    w = shown_main_window();
    EXPECT_TRUE(X::wait_until([&] { return maximized(w.id); }, 10s)) << "not maximised";
    quit();
    main = saved_main();
    EXPECT_EQ(main.value("maximized", false), true) << main.dump();
    EXPECT_EQ(main.value("prev_x", 0), normal.x) << main.dump();
    EXPECT_EQ(main.value("prev_y", 0), normal.y) << main.dump();

    open();
    w = shown_main_window();
    ASSERT_TRUE(X::wait_until([&] { return maximized(w.id); }, 10s)) << "not maximised";
    x().set_maximized(w.id, false);
    expect_outer(w.id, normal);
}

TEST_F(WindowState, QuitFromTheTrayWhileHiddenKeepsThePlaceTheWindowHadOnScreen) {
    write_settings(profile(), R"({"closeToTray":true})");
    const Outer placed{300, 220, 1000, 640};
    WindowInfo w = start_placed(placed);
    // The tray's host comes up once the app runs (see the tray's own tests).
    StatusNotifierWatcher watcher{desktop().bus.address()};
    auto item = watcher.wait_item(15s);
    ASSERT_TRUE(item) << "no tray item";
    x().close(w.id);  // to the tray
    ASSERT_TRUE(X::wait_until([&] { return !x().viewable(w.id); }, 15s));
    auto quit_entry = find_entry(watcher.menu(*item), "Quit");
    ASSERT_TRUE(quit_entry);
    EXPECT_EQ(watcher.click(*item, quit_entry->id), "");
    ASSERT_TRUE(ended_cleanly()) << "after Quit";

    json all = json::parse(read_state(), nullptr, false);
    EXPECT_FALSE(all.contains("toasts")) << "the popup window's geometry was written";
    json main = saved_main();
    EXPECT_EQ(main, json::parse(entry(placed.width, placed.height, placed.x, placed.y,
                                      main.value("prev_x", -1), main.value("prev_y", -1))));
    open();
    expect_outer(shown_main_window().id, placed);
}

TEST_F(WindowState, ASavedPlaceOnNoMonitorIsLeftToTheWindowManager) {
    struct Case {
        std::string name;
        int x, y;
        bool applied;  // a corner of the saved rectangle is on the 1920x1080 screen
    };
    const Case cases[] = {
        {"right of the screen", 5000, 100, false},
        {"above the screen", 300, -3000, false},
        {"on the screen", 600, 250, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_state(R"({"main":)" + entry(1000, 700, c.x, c.y, c.x, c.y) + "}");
        open();
        WindowInfo w = shown_main_window();
        if (c.applied) {
            expect_outer(w.id, {c.x, c.y, 1000, 700});
        } else {
            // The size is restored all the same, and the window is on the screen.
            ASSERT_TRUE(X::wait_until([&] { return outer(w.id).width == 1000; }, 10s))
                << outer(w.id);
            Outer o = outer(w.id);
            EXPECT_EQ(o.height, 700);
            EXPECT_TRUE(o.x >= 0 && o.x + o.width <= 1920 && o.y >= 0 && o.y < 1080) << o;
        }
        app().kill();
    }
}

TEST_F(WindowState, AFileThatIsNotWhollyRightIsIgnored) {
    const std::string good = entry(1000, 700, 100, 100, 100, 100);
    auto without = [&](const std::string& key) {
        json e = json::parse(good);
        e.erase(key);
        return e.dump();
    };
    auto with = [&](const std::string& key, json value) {
        json e = json::parse(good);
        e[key] = value;
        return e.dump();
    };
    struct Case {
        std::string name, text;
        bool restored;
    };
    const Case cases[] = {
        {"the good entry", R"({"main":)" + good + "}", true},
        {"the good entry as an array",
         R"({"main":[1000,700,100,100,100,100,false,true,true,false]})", true},
        {"a field missing", R"({"main":)" + without("fullscreen") + "}", false},
        {"a field missing in another entry",
         R"({"main":)" + good + R"(,"other":)" + without("prev_y") + "}", false},
        {"an array of nine", R"({"main":[1000,700,100,100,100,100,false,true,true]})", false},
        {"an array of eleven", R"({"main":[1000,700,100,100,100,100,false,true,true,false,1]})",
         false},
        {"a negative width", R"({"main":)" + with("width", -1000) + "}", false},
        {"a width beyond 32 bits", R"({"main":)" + with("width", 4294968296LL) + "}", false},
        {"a width no screen can show", R"({"main":)" + with("width", 1000000) + "}", false},
        {"a place beyond 32 bits", R"({"main":)" + with("x", -2147483649LL) + "}", false},
        {"a text for a number", R"({"main":)" + with("x", "100") + "}", false},
        {"a number for a flag", R"({"main":)" + with("maximized", 1) + "}", false},
        {"a fraction", R"({"main":)" + with("height", 700.5) + "}", false},
        {"cut short", (R"({"main":)" + good + "}").substr(0, 40), false},
        {"not an object", "[" + good + "]", false},
        {"empty", "", false},
        {"not text", std::string("\xff\xfe\x00\x01", 4), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_state(c.text);
        open();
        WindowInfo w = shown_main_window();
        const int width = c.restored ? 1000 : default_width;
        const int height = c.restored ? 700 : default_height;
        EXPECT_TRUE(X::wait_until(
            [&] {
                Outer o = outer(w.id);
                return o.width == width && o.height == height;
            },
            10s))
            << outer(w.id);
        Outer o = outer(w.id);
        EXPECT_TRUE(o.x >= 0 && o.x < 1920 && o.y >= 0 && o.y < 1080) << o;
        app().kill();
    }
}

TEST_F(WindowState, AnUnwritableConfigurationFolderIsNoReasonToFail) {
    // The configuration folder's place is taken by a file: nothing can be written there.
    const auto elsewhere = profile().root / "config-blocked";
    std::filesystem::create_directories(elsewhere);
    std::ofstream(elsewhere / "com.plenvak.desktop") << "not a folder";
    Client c = open({.env = {{"XDG_CONFIG_HOME", elsewhere.string()}}});
    // The settings could not be read either: turn closing into quitting for this run.
    EvalResult r =
        svc().eval(c, "return await window.__PLENVAK_DESKTOP__.set({closeToTray: false});", 15s);
    ASSERT_TRUE(r.ok) << r.error;
    quit();
    EXPECT_TRUE(std::filesystem::is_regular_file(elsewhere / "com.plenvak.desktop"));
}

}  // namespace
}  // namespace e2e
