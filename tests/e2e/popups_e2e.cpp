// Popup cards in the real app: pushes from the web client's page, the popup window as the
// window manager and the X server see it (with and without a compositing manager), expiry and
// the hover hold, clicks, the close button and the keyboard on the cards, and the desktop
// notification when the window is gone.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/notification_server.h"
#include "harness/app_test.h"
#include "harness/page_calls.h"

namespace e2e {
namespace {

using nlohmann::json;

// Card colours of the popup page, and where a card's parts lie in the 360 x 108 window: the
// newest card fills y 12..96, the one above it ends at y 4.
const Rgb panel{0x12, 0x18, 0x26};
const Rgb panel_hovered{0x18, 0x20, 0x33};
const Rgb plain_background{0, 0, 0};
constexpr int card_left = 12, card_top = 12, card_width = 336, card_height = 84;
constexpr int picture_x = 35, picture_y = 54;  // inside the picture, clear of its letter
constexpr int free_x = 200, free_y = 18;       // the card's own background, clear of text
constexpr int above_x = 180, above_y = 1;      // the bottom of the card above, if any
constexpr int close_x = card_left + card_width - 8 - 11, close_y = card_top + 6 + 11;

std::string item_json(std::string_view tag, std::string_view color, uint32_t ttl = 30,
                      std::string_view title = "Ada Lovelace",
                      std::string_view body = "Are you joining the call?") {
    return json{{"tag", tag}, {"title", title}, {"body", body}, {"color", color}, {"ttl", ttl}}
        .dump();
}

// Within a few steps per channel: a neighbour's soft shadow may darken a pixel slightly.
bool near(Rgb a, Rgb b) {
    auto close = [](int x, int y) { return x - y <= 4 && y - x <= 4; };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

// The app's popup timer threads: one while there are popups, none otherwise.
size_t popup_timers(pid_t pid) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name == "popup-timer";
    }
    return n;
}

class Popups : public AppTest {
  protected:
    Popups() { script_timeout_ = 15s; }

    // The app's own page (not one of a test host's windows), hearing the clicks on cards.
    Client open(Launch how = {.args = {"--minimized"}}) {
        start(std::move(how));
        Client c = wait_page(web_client_in_main_window());
        // Every click the main page hears, as the bridge hands it on and as it came.
        run(c, R"(
window.__clicks = [];
window.__details = [];
window.__PLENVAK_DESKTOP__.onPopupClick((tag) => __clicks.push(tag));
addEventListener('plenvak-popup-click', (e) => __details.push(e.detail));
return null;)");
        return c;
    }

    // "answered VALUE" or "error TEXT", the arguments sent as this JSON text.
    std::string call(const Client& c, std::string_view cmd, std::string_view args_json) {
        EvalResult r = raw_call(c, cmd, args_json);
        if (!r.ok) return "no answer: " + r.error;
        json reply = json::parse(r.value.get<std::string>());
        if (reply.value("ok", false)) return "answered " + reply["value"].dump();
        return "error " + reply.value("error", "");
    }
    std::string push(const Client& c, const std::string& item) {
        return call(c, "toast_push", R"({"item":)" + item + "}");
    }

    bool popup_hidden(XWindow w, milliseconds timeout) {
        return X::wait_until([&] { return !x().viewable(w); }, timeout, 20ms);
    }
    // Somewhere on the screen away from the popup window.
    void pointer_away(XWindow popup) {
        Geometry g = x().geometry(popup);
        x().move_pointer(g.x + g.width + 300, g.y + g.height + 300);
    }
    void click_in(XWindow w, int x, int y) {
        Geometry g = this->x().geometry(w);
        this->x().click(g.x + x, g.y + y);
    }
    // Waits until the popup window's pixel at (x, y) has this colour (cards slide in).
    bool pixel_becomes(XWindow w, int x, int y, Rgb want, milliseconds timeout = 5s) {
        bool ok = X::wait_until(
            [&] {
                Image img = this->x().capture(w);
                return img.width > x && img.height > y && near(img.at(x, y), want);
            },
            timeout, 50ms);
        if (!ok) {
            // What the window showed instead, for the one who reads the failure.
            Image img = this->x().capture(w);
            if (img.width > 0) img.save_png((profile().logs / "unexpected.png").string());
            if (img.width > 0) img.save_png((binary_dir() / "popups-unexpected.png").string());
        }
        return ok;
    }
    std::string describe_pixel(XWindow w, int x, int y) {
        Image img = this->x().capture(w);
        if (img.width <= x || img.height <= y) return "no image";
        Rgb p = img.at(x, y);
        return "rgb(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," +
               std::to_string(p.b) + ")";
    }
};

std::string refused_arg(std::string_view message) {
    return "error invalid args `item` for command `toast_push`: " + std::string(message);
}

TEST_F(Popups, PushesAreReadStrictlyWithExactMessages) {
    Client c = open();
    const std::string abc = R"("tag":"t","title":"Title","body":"Body")";
    struct Case {
        std::string args;  // the call's arguments as JSON text
        std::string answer;
    };
    const std::vector<Case> cases = {
        {R"({"item":{)" + abc + R"(,"ttl":0}})", R"(answered "shown")"},
        {R"({"item":{)" + abc + R"(,"ttl":1}})", R"(answered "shown")"},
        {R"({"item":{)" + abc + R"(,"ttl":3}})", R"(answered "shown")"},
        {R"({"item":{)" + abc + R"(,"ttl":7}})", R"(answered "shown")"},
        {R"({"item":{)" + abc + R"(,"ttl":30}})", R"(answered "shown")"},
        {R"({"item":{)" + abc + R"(,"ttl":31}})", R"(answered "shown")"},
        {R"({"item":{)" + abc + R"(,"ttl":4294967295}})", R"(answered "shown")"},
        {R"({"item":{)" + abc + R"(}})", R"(answered "shown")"},
        {R"({"item":{)" + abc + R"(,"extra":{"x":[1]}}})", R"(answered "shown")"},
        {R"({"item":["t","Title","Body","","#fff",5]})", R"(answered "shown")"},
        {R"({"item":{)" + abc + R"(,"ttl":-1}})",
         refused_arg("invalid value: integer `-1`, expected u32")},
        {R"({"item":{)" + abc + R"(,"ttl":2.5}})",
         refused_arg("invalid type: floating point `2.5`, expected u32")},
        {R"({"item":{)" + abc + R"(,"ttl":1e3}})",
         refused_arg("invalid type: floating point `1000.0`, expected u32")},
        {R"({"item":{)" + abc + R"(,"ttl":4294967296}})",
         refused_arg("invalid value: integer `4294967296`, expected u32")},
        {R"({"item":{)" + abc + R"(,"ttl":"7"}})",
         refused_arg(R"(invalid type: string "7", expected u32)")},
        {R"({"item":{)" + abc + R"(,"tag":"u"}})", refused_arg("duplicate field `tag`")},
        {R"({"item":{"title":"Title","body":"Body"}})", refused_arg("missing field `tag`")},
        {R"({"item":{"tag":"t","body":"Body"}})", refused_arg("missing field `title`")},
        {R"({"item":{"tag":"t","title":"Title"}})", refused_arg("missing field `body`")},
        {R"({"item":["t","Title","Body","","",1,"seventh"]})",
         refused_arg("invalid length 7, expected fewer elements in array")},
        {R"({"item":{"tag":5,"title":"Title","body":"Body"}})",
         refused_arg("invalid type: integer `5`, expected a string")},
        {R"({"item":"t"})", refused_arg(R"(invalid type: string "t", expected struct Item)")},
        {R"({"tag":"t","title":"Title","body":"Body"})",
         refused_arg("command toast_push missing required key item")},
    };
    for (const auto& k : cases) EXPECT_EQ(call(c, "toast_push", k.args), k.answer) << k.args;

    // The bridge's own function reaches the same command.
    EXPECT_EQ(run(c, "return await __PLENVAK_DESKTOP__.popup({tag: 'b', title: 'T', body: 'B'});"),
              "shown");
    // The popup page's commands are not the main window's.
    for (const char* cmd : {"toast_list", "toast_click", "toast_close", "toast_hover"}) {
        EXPECT_EQ(call(c, cmd, R"({"tag":"t","on":true})"),
                  "error Command " + std::string(cmd) + " not allowed by ACL");
    }
}

TEST_F(Popups, ThreeNewestCardsNewestLowestClosedOneByOne) {
    Client c = open();
    const Rgb blue{0, 0, 255}, yellow{255, 255, 0}, purple{128, 0, 128};
    EXPECT_EQ(push(c, item_json("a", "#ff0000")), R"(answered "shown")");
    WindowInfo popup = shown_popup_window();
    pointer_away(popup.id);
    EXPECT_EQ(push(c, item_json("b", "#00a000")), R"(answered "shown")");
    EXPECT_EQ(push(c, item_json("c", "#0000ff")), R"(answered "shown")");
    EXPECT_EQ(push(c, item_json("d", "#ffff00")), R"(answered "shown")");

    // The newest card is the lowest; the bottom edge of the one before it shows above.
    ASSERT_TRUE(pixel_becomes(popup.id, picture_x, picture_y, yellow))
        << describe_pixel(popup.id, picture_x, picture_y);
    EXPECT_TRUE(pixel_becomes(popup.id, free_x, free_y, panel))
        << describe_pixel(popup.id, free_x, free_y);
    EXPECT_TRUE(pixel_becomes(popup.id, above_x, above_y, panel))
        << describe_pixel(popup.id, above_x, above_y);
    // No compositing manager here: the see-through parts show a plain background.
    Image shot = x().capture(popup.id);
    ASSERT_EQ(shot.width, 360);
    ASSERT_EQ(shot.height, 108);
    EXPECT_EQ(shot.at(2, 50), plain_background);
    EXPECT_EQ(shot.at(357, 100), plain_background);
    shot.save_png((profile().logs / "three-cards.png").string());
    shot.save_png((binary_dir() / "popups-three-cards.png").string());

    // The close button takes one card away: the next older one slides down. "a" fell off.
    click_in(popup.id, close_x, close_y);
    EXPECT_TRUE(pixel_becomes(popup.id, picture_x, picture_y, blue))
        << describe_pixel(popup.id, picture_x, picture_y);
    // A newer push with a tag in the list replaces the older card.
    EXPECT_EQ(push(c, item_json("b", "#800080")), R"(answered "shown")");
    EXPECT_TRUE(pixel_becomes(popup.id, picture_x, picture_y, purple))
        << describe_pixel(popup.id, picture_x, picture_y);
    EXPECT_TRUE(pixel_becomes(popup.id, free_x, free_y, panel_hovered))
        << "the card under the pointer " << describe_pixel(popup.id, free_x, free_y);
    click_in(popup.id, close_x, close_y);
    EXPECT_TRUE(pixel_becomes(popup.id, picture_x, picture_y, blue))
        << describe_pixel(popup.id, picture_x, picture_y);
    EXPECT_TRUE(pixel_becomes(popup.id, above_x, above_y, plain_background))
        << "one card left " << describe_pixel(popup.id, above_x, above_y);
    // The last card goes: the window hides. Closing never touches the main window.
    click_in(popup.id, close_x, close_y);
    EXPECT_TRUE(popup_hidden(popup.id, 5s)) << "still on screen with no card";
    EXPECT_EQ(run(c, "return __clicks.length;"), 0);
    EXPECT_FALSE(find_shown_main_window(0ms));
}

TEST_F(Popups, ExpiresOnTimeAndHidesWithTheLastCard) {
    Client c = open();
    const size_t idle = popup_timers(app().pid());
    ASSERT_EQ(push(c, item_json("short", "#ff0000", 3)), R"(answered "shown")");
    const auto pushed = Clock::now();
    EXPECT_EQ(popup_timers(app().pid()), idle + 1) << "one timer thread while there are popups";
    WindowInfo popup = shown_popup_window();
    pointer_away(popup.id);
    // Due 3 s after the push and removed at the first tick (0.4 s) after that.
    std::this_thread::sleep_until(pushed + 2500ms);
    EXPECT_TRUE(x().viewable(popup.id)) << "gone before its time";
    EXPECT_TRUE(popup_hidden(popup.id, 3s)) << "still there 5.5 s after a push of 3 s";
    EXPECT_TRUE(X::wait_until([&] { return popup_timers(app().pid()) == idle; }, 2s))
        << "the timer thread outlived the last popup";

    // A ttl of 1 is held for the shortest display time, 3 s.
    ASSERT_EQ(push(c, item_json("one", "#ff0000", 1)), R"(answered "shown")");
    const auto again = Clock::now();
    popup = shown_popup_window();
    std::this_thread::sleep_until(again + 2500ms);
    EXPECT_TRUE(x().viewable(popup.id)) << "ttl 1 went before 3 s";
    EXPECT_TRUE(popup_hidden(popup.id, 3s));
}

TEST_F(Popups, HoveredListHoldsEveryCardAndGivesThreeSecondsAfter) {
    Client c = open();
    ASSERT_EQ(push(c, item_json("held", "#ff0000", 3)), R"(answered "shown")");
    WindowInfo popup = shown_popup_window();
    Geometry g = x().geometry(popup.id);
    x().move_pointer(g.x + g.width / 2, g.y + g.height / 2);
    ASSERT_EQ(push(c, item_json("second", "#00ff00", 3)), R"(answered "shown")");
    // The card under the pointer is drawn hovered once the page has the pointer: the hold
    // counts from there, however long the page took to hear of it.
    ASSERT_TRUE(pixel_becomes(popup.id, free_x, free_y, panel_hovered))
        << "the page did not see the pointer " << describe_pixel(popup.id, free_x, free_y);
    std::this_thread::sleep_for(5s);
    EXPECT_TRUE(x().viewable(popup.id)) << "a card expired under the pointer";
    EXPECT_TRUE(pixel_becomes(popup.id, above_x, above_y, panel, 1s)) << "both cards are kept";

    // The three seconds cannot start before the pointer leaves, nor before the page has seen
    // it leave (the card drawn plain again): the earlier bounds the hold from below, the later
    // from above.
    pointer_away(popup.id);
    const auto left = Clock::now();
    ASSERT_TRUE(pixel_becomes(popup.id, free_x, free_y, panel))
        << "the page did not see the pointer leave " << describe_pixel(popup.id, free_x, free_y);
    const auto seen = Clock::now();
    std::this_thread::sleep_until(left + 2s);
    EXPECT_TRUE(x().viewable(popup.id)) << "less than 3 s after the pointer left";
    const auto latest = std::max(left + 6s, seen + 4s);
    EXPECT_TRUE(
        popup_hidden(popup.id, std::chrono::duration_cast<milliseconds>(latest - Clock::now())))
        << "kept long after the pointer left";
}

TEST_F(Popups, ClickOnACardBringsTheMainWindowAndTellsThePage) {
    Client c = open();
    const std::string tag = "call:\"42\" \\ back\nslash \u00e9\u6f22\U0001F600";
    ASSERT_EQ(push(c, item_json(tag, "#ff0000", 30, "Grace", "Incoming call")),
              R"(answered "shown")");
    WindowInfo popup = shown_popup_window();
    ASSERT_TRUE(pixel_becomes(popup.id, picture_x, picture_y, Rgb{255, 0, 0}));
    click_in(popup.id, 180, 54);

    auto main = find_shown_main_window();
    ASSERT_TRUE(main) << "the main window was not shown";
    EXPECT_TRUE(X::wait_until([&] { return x().active_window() == main->id; }, 10s))
        << "the main window has not got the focus";
    EXPECT_TRUE(popup_hidden(popup.id, 5s)) << "the clicked card was the last one";
    EXPECT_TRUE(X::wait_until([&] { return run(c, "return __clicks.length;") == 1; }, 10s));
    EXPECT_EQ(run(c, "return __clicks;"), json::array({tag}));
    EXPECT_EQ(run(c, "return __details;"), json::array({json{{"tag", tag}}}));
}

TEST_F(Popups, KeyboardOnAFocusedCard) {
    Client c = open();
    struct Case {
        std::string key;
        bool clicks;  // else the card is closed
    };
    const Case cases[] = {{"Return", true}, {"space", true}, {"Escape", false}};
    int clicks = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key);
        const std::string tag = "key-" + k.key;
        ASSERT_EQ(push(c, item_json(tag, "#ff0000")), R"(answered "shown")");
        WindowInfo popup = shown_popup_window();
        pointer_away(popup.id);
        // The user brings the popup window forward and tabs to the card.
        x().activate(popup.id);
        ASSERT_TRUE(X::wait_until([&] { return x().active_window() == popup.id; }, 10s))
            << "the popup window cannot be given the focus";
        x().key("Tab");
        x().key(k.key);
        EXPECT_TRUE(popup_hidden(popup.id, 5s)) << "the card is still there";
        if (k.clicks) ++clicks;
        EXPECT_TRUE(X::wait_until([&] { return run(c, "return __clicks.length;") == clicks; }, 5s));
        EXPECT_EQ(run(c, "return __clicks.length;"), clicks);
        if (k.clicks) EXPECT_EQ(run(c, "return __clicks[__clicks.length - 1];"), tag);
        // Out of the way of the next case.
        if (auto main = find_shown_main_window(0ms)) x().close(main->id);
        X::wait_until([&] { return !find_shown_main_window(0ms); }, 5s);
    }
}

TEST_F(Popups, WindowStaysAboveOutOfTheTaskbarAndTakesNoFocus) {
    // Another program has the focus; the app's main window is hidden.
    Profile other;
    auto holder = launch_test_host(other, {{"holder", web_url("/?w=holder")}});
    WindowInfo held = x().wait_window("holder");
    x().activate(held.id);
    ASSERT_TRUE(X::wait_until([&] { return x().active_window() == held.id; }, 10s));

    Client c = open();
    ASSERT_TRUE(X::wait_until([&] { return x().active_window() == held.id; }, 10s));
    ASSERT_EQ(push(c, item_json("p", "#ff0000")), R"(answered "shown")");
    WindowInfo popup = shown_popup_window();
    Geometry g = x().geometry(popup.id);
    EXPECT_EQ(g.width, 360);
    EXPECT_EQ(g.height, 108);
    for (const char* state :
         {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(x().has_state(popup.id, state)) << state;
    std::vector<long> frame = x().frame_extents(popup.id);
    EXPECT_TRUE(frame.empty() || frame == std::vector<long>({0, 0, 0, 0})) << "decorated";
    // Shown again by later pushes, it still leaves the focus where it was, in place.
    ASSERT_EQ(push(c, item_json("q", "#00ff00")), R"(answered "shown")");
    ASSERT_TRUE(pixel_becomes(popup.id, picture_x, picture_y, Rgb{0, 255, 0}));
    EXPECT_EQ(x().active_window(), held.id) << "the popup window took the focus";
    Geometry after = x().geometry(popup.id);
    EXPECT_EQ(after.x, g.x);
    EXPECT_EQ(after.y, g.y);
}

TEST_F(Popups, SeeThroughWhereACompositingManagerRuns) {
    Process compositor = display_program("xcompmgr");
    // A green page fills the screen behind where the popup window will be.
    svc().set(web_host, "/green",
              Response::page("<!doctype html><title>green</title>"
                             "<body style=\"margin:0;background:#00ff00\"></body>"));
    Profile other;
    auto holder = launch_test_host(other, {{"green", web_url("/green")}});
    WindowInfo green = x().wait_window("green");
    Process fill = display_program(
        "xdotool", {"windowmove", "--sync", std::to_string(green.id), "0", "0", "windowsize",
                    "--sync", std::to_string(green.id), "1920", "1080"});
    ASSERT_TRUE(fill.wait_exit(10s));

    Client c = open();
    ASSERT_EQ(push(c, item_json("glass", "#0000ff")), R"(answered "shown")");
    WindowInfo popup = shown_popup_window();
    pointer_away(popup.id);
    Geometry g = x().geometry(popup.id);
    auto screen_at = [&](int x, int y) {
        Image screen = this->x().capture(this->x().root());
        return screen.width > g.x + x && screen.height > g.y + y ? screen.at(g.x + x, g.y + y)
                                                                 : Rgb{1, 2, 3};
    };
    // Beside the card the page behind shows through; the card itself is opaque.
    EXPECT_TRUE(X::wait_until([&] { return near(screen_at(free_x, free_y), panel); }, 5s));
    // (The card's soft shadow may darken it a little.)
    auto green_behind = [](Rgb p) { return p.r < 16 && p.b < 16 && p.g > 180; };
    EXPECT_TRUE(X::wait_until([&] { return green_behind(screen_at(2, 50)); }, 5s))
        << "behind the popup window's clear parts: rgb(" << int(screen_at(2, 50).r) << ","
        << int(screen_at(2, 50).g) << "," << int(screen_at(2, 50).b) << ")";
    Image screen = x().capture(x().root());
    if (screen.width > 0) screen.save_png((binary_dir() / "popups-composited.png").string());
}

TEST_F(Popups, FrontWhileTheMainWindowHasTheFocusShownWhenMinimised) {
    Client c = open({});
    WindowInfo main = x().wait_window(main_window_title);
    x().activate(main.id);
    ASSERT_TRUE(X::wait_until([&] { return x().active_window() == main.id; }, 10s));
    EXPECT_EQ(push(c, item_json("f", "#ff0000")), R"(answered "front")");
    // The item is read first: a bad one is refused even while in front.
    EXPECT_EQ(push(c, R"({"tag":"f","title":"t","body":"b","ttl":-1})"),
              refused_arg("invalid value: integer `-1`, expected u32"));
    EXPECT_FALSE(find_shown_popup_window(1s))
        << "a popup was shown while the main window was in front";

    Process iconify =
        display_program("xdotool", {"windowminimize", "--sync", std::to_string(main.id)});
    ASSERT_TRUE(iconify.wait_exit(10s));
    ASSERT_TRUE(X::wait_until([&] { return !x().viewable(main.id); }, 10s));
    EXPECT_EQ(push(c, item_json("g", "#ff0000")), R"(answered "shown")");
    shown_popup_window();
}

// Gone for good: closed through the window manager, or never built (the test build can be
// told to refuse the window).
// The desktop cannot close the popup window (the popup window's own tests show it); a build
// that fails is the one way it is missing, and then every push goes to the desktop.
TEST_F(Popups, NativeNotificationWhenThePopupWindowIsMissing) {
    NotificationServer server(desktop().bus.address());
    Client c = open({.args = {"--minimized"}, .env = {{"PLATFORM_TEST_REFUSE_WINDOW", "toasts"}}});
    EXPECT_TRUE(app().wait_output("toast window: the window `toasts` was refused", 10s, true))
        << app().read_stderr();
    EXPECT_EQ(push(c, item_json("m", "#ff0000", 30, "Message from Lin", "See you at 5")),
              R"(answered "native")");
    auto sent = server.wait_call(notify_summary("Message from Lin"), 10s);
    ASSERT_TRUE(sent) << "no Notify call";
    EXPECT_TRUE(is_plain_notification(*sent, "Message from Lin", "See you at 5"));
    // Every later push goes the same way; the program runs on.
    EXPECT_EQ(push(c, item_json("n", "#ff0000", 0, "Second", "")), R"(answered "native")");
    EXPECT_TRUE(server.wait_call(notify_summary("Second"), 10s));
    EXPECT_EQ(server.calls().size(), 2u);
    EXPECT_TRUE(app().running());
    EXPECT_FALSE(x().find_window(popup_window_title, 0ms)) << "a popup window is there";
}

TEST_F(Popups, MarkupInATitleIsShownAsTextAndRunsNothing) {
    Client c = open();
    const std::string title =
        "<img src=x onerror=\"__SHELL__.core.invoke('toast_click',{tag:'m'})\">";
    ASSERT_EQ(push(c, item_json("m", "", 30, title, "<b>bold</b>")), R"(answered "shown")");
    WindowInfo popup = shown_popup_window();
    pointer_away(popup.id);
    // The title's line holds glyphs in the text colour: the markup is there as text.
    auto title_glyphs = [&](const Image& shot) {
        int bright = 0;
        for (int y = 28; y < 54 && y < shot.height; ++y)
            for (int x = 83; x < 340 && x < shot.width; ++x) {
                Rgb p = shot.at(x, y);
                bright += p.r > 0xb0 && p.g > 0xb0 && p.b > 0xb0;
            }
        return bright;
    };
    Image shot;
    EXPECT_TRUE(X::wait_until(
        [&] {
            shot = x().capture(popup.id);
            return title_glyphs(shot) > 100;
        },
        10s))
        << "no text on the title's line";
    // Had the title run as markup, its handler would have clicked the card away by now.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(x().viewable(popup.id)) << "the card went: its title ran as markup";
    EXPECT_EQ(run(c, "return __clicks.length;"), 0);
    shot.save_png((binary_dir() / "popups-markup.png").string());
}

}  // namespace
}  // namespace e2e
