// The popup page in the real engine, shown by the test host in a window labelled "toasts": how
// it draws a list that arrives as the "toast-list" event, and which commands its cards call.
// The list is sent with the framework's own emit, which the page may use; the page's calls are
// recorded by wrapping `__SHELL__.core.invoke`. (The real app's window, its commands and real
// clicks and keys are in popups_e2e.)
#include <algorithm>
#include <string>
#include <vector>

#include "harness/app_test.h"

namespace e2e {
namespace {

using nlohmann::json;

// Records every call the page makes from now on in `window.__calls`.
constexpr std::string_view record_calls = R"(
window.__calls = [];
const real = __SHELL__.core.invoke;
__SHELL__.core.invoke = (cmd, args) => {
    __calls.push({cmd, args});
    return real(cmd, args);
};
return null;)";

// Sends the list to the page as the shell does and waits until it is drawn.
std::string show_list(const json& items) {
    return "await __SHELL__.event.emit('toast-list', " + items.dump() + ");\n" +
           "for (let i = 0; i < 100 && document.querySelectorAll('.t').length !== " +
           std::to_string(items.size()) + "; i++) await new Promise((r) => setTimeout(r, 20));\n" +
           "return document.querySelectorAll('.t').length;";
}

json item(std::string tag, std::string title, std::string body = "body", std::string avatar = "",
          std::string color = "", uint32_t ttl = 0) {
    return {{"tag", tag},       {"title", title}, {"body", body},
            {"avatar", avatar}, {"color", color}, {"ttl", ttl}};
}

class PopupPage : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        script_timeout_ = 15s;
        page_ = open_host({{"toasts", "toast.html"}}, window_document("toasts"));
        // The page has asked for its list by now: the listener is in place.
        run(page_,
            "for (let i = 0; i < 100 && !document.getElementById('l'); i++) await new "
            "Promise((r) => setTimeout(r, 20)); return null;");
        run(page_, std::string(record_calls));
    }

    Client page_;
};

TEST_F(PopupPage, DrawsTheListOldestFirstAsPlainText) {
    const std::string markup = "<img src=x onerror=\"window.__ran = 1\">";
    const json items = json::array({
        item("newest", markup, "<b>bold</b> & more"),
        item("middle", "", "empty title"),
        item("oldest", "  \u00e9lan vital", "leading blanks"),
    });
    ASSERT_EQ(run(page_, show_list(items)), 3);
    json cards = run(page_, R"(
await new Promise((r) => setTimeout(r, 300));
return [...document.querySelectorAll('#l > .t')].map((t) => ({
    title: t.querySelector('.n').textContent,
    body: t.querySelector('.b').textContent,
    letter: t.querySelector('.av').textContent,
    elements: t.querySelectorAll('.n *, .b *, .av *').length,
    role: t.getAttribute('role'),
    tabIndex: t.tabIndex,
    close: [t.querySelector('button.x').type, t.querySelector('.x').getAttribute('aria-label'),
            t.querySelector('.x').textContent],
}));)");
    ASSERT_EQ(cards.size(), 3u) << cards.dump();
    const json close = json::array({"button", "Close", "\u00d7"});
    EXPECT_EQ(cards[0], (json{{"title", "  \u00e9lan vital"},
                              {"body", "leading blanks"},
                              {"letter", "\u00c9"},
                              {"elements", 0},
                              {"role", "button"},
                              {"tabIndex", 0},
                              {"close", close}}));
    EXPECT_EQ(cards[1]["letter"], "?");
    EXPECT_EQ(cards[2]["title"], markup);
    EXPECT_EQ(cards[2]["body"], "<b>bold</b> & more");
    EXPECT_EQ(cards[2]["letter"], "<");
    EXPECT_EQ(cards[2]["elements"], 0) << "markup became elements";
    EXPECT_EQ(run(page_, "return window.__ran === undefined;"), true) << "the title's markup ran";
    EXPECT_EQ(run(page_,
                  "const l = document.getElementById('l'); return [l.getAttribute('role'), "
                  "l.getAttribute('aria-live'), document.title, document.documentElement.lang];"),
              json::array({"log", "polite", "Plenvak notification", "en"}));

    // A later list replaces the cards; an empty one leaves none.
    ASSERT_EQ(run(page_, show_list(json::array({item("only", "x")}))), 1);
    ASSERT_EQ(run(page_, show_list(json::array())), 0);
}

TEST_F(PopupPage, PictureLetterAndColour) {
    struct Case {
        std::string title, avatar, color;
        std::string letter;      // the picture's text once settled
        bool image;              // an image stays in the picture
        std::string background;  // the picture's computed background colour
        std::string text_colour;
    };
    const std::string panel2 = "rgb(24, 32, 51)", accent = "rgb(143, 182, 255)";
    const std::string svg =
        "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/%3E";
    const std::vector<Case> cases = {
        {"ada", "", "", "A", false, panel2, accent},
        {"", "", "", "?", false, panel2, accent},
        {"   ", "", "", "", false, panel2, accent},
        {" zoe", "", "#ff0000", "Z", false, "rgb(255, 0, 0)", "rgb(255, 255, 255)"},
        {"\U0001F600 smile", "", "", "\U0001F600", false, panel2, accent},
        // a picture that loads takes the place of the letter; the colour is never used with one
        {"ada", svg, "#ff0000", "", true, panel2, accent},
        // one that fails falls back to the letter, still without the colour
        {"ada", "missing-picture.png", "#ff0000", "A", false, panel2, accent},
        {"ada", "https://127.0.0.1:1/nothing.png", "#00ff00", "A", false, panel2, accent},
    };
    json items = json::array();
    for (size_t i = 0; i < cases.size(); ++i)
        items.push_back(
            item("c" + std::to_string(i), cases[i].title, "b", cases[i].avatar, cases[i].color));
    // The page draws the list from its end: walk it the other way round.
    std::reverse(items.begin(), items.end());
    ASSERT_EQ(run(page_, show_list(items)), json(cases.size()));
    json seen = run(page_, R"(
const settled = () => [...document.querySelectorAll('.av img')].every((i) => i.complete);
for (let i = 0; i < 100 && !settled(); i++) await new Promise((r) => setTimeout(r, 50));
await new Promise((r) => setTimeout(r, 300));
return [...document.querySelectorAll('.av')].map((a) => {
    const s = getComputedStyle(a);
    return [a.textContent, !!a.querySelector('img'), s.backgroundColor, s.color];
});)");
    ASSERT_EQ(seen.size(), cases.size()) << seen.dump();
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("title '" + c.title + "' avatar '" + c.avatar + "' color '" + c.color + "'");
        EXPECT_EQ(seen[i], json::array({c.letter, c.image, c.background, c.text_colour}));
    }
}

TEST_F(PopupPage, CardLayoutAndLongTexts) {
    const std::string long_title(200, 'W');
    const std::string long_body = std::string(400, 'x') + " " + std::string(50, 'y');
    ASSERT_EQ(run(page_, show_list(json::array({item("long", long_title, long_body)}))), 1);
    json m = run(page_, R"(
const t = document.querySelector('.t'), n = t.querySelector('.n'), b = t.querySelector('.b');
const av = t.querySelector('.av'), x = t.querySelector('.x');
const s = getComputedStyle(t);
return {
    height: t.getBoundingClientRect().height,
    background: s.backgroundColor,
    border: s.borderTopColor + ' ' + s.borderTopWidth,
    radius: s.borderTopLeftRadius,
    picture: [av.getBoundingClientRect().width, av.getBoundingClientRect().height],
    titleCut: n.scrollWidth > n.clientWidth && getComputedStyle(n).textOverflow === 'ellipsis',
    titleLines: Math.round(n.getBoundingClientRect().height / parseFloat(getComputedStyle(n).lineHeight)),
    bodyLines: Math.round(b.getBoundingClientRect().height / parseFloat(getComputedStyle(b).lineHeight)),
    bodyWithin: b.getBoundingClientRect().right <= t.getBoundingClientRect().right,
    closeHidden: getComputedStyle(x).opacity,
};)");
    EXPECT_EQ(m["height"], 84);
    EXPECT_EQ(m["background"], "rgb(18, 24, 38)");
    EXPECT_EQ(m["border"], "rgb(34, 43, 63) 1px");
    EXPECT_EQ(m["radius"], "14px");
    EXPECT_EQ(m["picture"], json::array({44, 44}));
    EXPECT_EQ(m["titleCut"], true) << m.dump();
    EXPECT_EQ(m["titleLines"], 1) << m.dump();
    EXPECT_EQ(m["bodyLines"], 2) << m.dump();
    EXPECT_EQ(m["bodyWithin"], true) << "a long word ran out of the card";
    EXPECT_EQ(m["closeHidden"], "0") << "the close button shows without the pointer";
}

TEST_F(PopupPage, CardsCallTheirCommandsWithTheTagUnchanged) {
    const std::string tag = "t\"\\\n\u00e9";
    ASSERT_EQ(run(page_, show_list(json::array({item(tag, "Title")}))), 1);
    struct Case {
        std::string action;  // a script acting on `t`, the card, and `x`, its close button
        json calls;          // the commands called, with their arguments
        bool prevented = false;
    };
    const json click = json::array({json{{"cmd", "toast_click"}, {"args", {{"tag", tag}}}}});
    const json close = json::array({json{{"cmd", "toast_close"}, {"args", {{"tag", tag}}}}});
    auto key = [](std::string target, std::string k) {
        return "const e = new KeyboardEvent('keydown', {key: " + json(k).dump() +
               ", bubbles: true, cancelable: true}); " + target +
               ".dispatchEvent(e); window.__prevented = e.defaultPrevented;";
    };
    const std::vector<Case> cases = {
        {"t.click();", click},
        {"x.click();", close},
        {key("t", "Enter"), click, true},
        {key("t", " "), click, true},
        {key("t", "Escape"), close},
        {key("t", "a"), json::array()},
        {key("t", "Tab"), json::array()},
        // keys on the close button reach the card's handler
        {key("x", "Enter"), click, true},
        {key("x", "Escape"), close},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        json got = run(page_,
                       "__calls.length = 0; window.__prevented = false;\n"
                       "const t = document.querySelector('.t'), x = t.querySelector('.x');\n" +
                           c.action + "\nreturn [__calls, window.__prevented];");
        EXPECT_EQ(got[0], c.calls);
        EXPECT_EQ(got[1], c.prevented);
    }
    // The pointer over the list and away from it.
    json hover = run(page_, R"(
__calls.length = 0;
const l = document.getElementById('l');
l.dispatchEvent(new MouseEvent('mouseenter'));
l.dispatchEvent(new MouseEvent('mouseleave'));
return __calls;)");
    EXPECT_EQ(hover, json::array({json{{"cmd", "toast_hover"}, {"args", {{"on", true}}}},
                                  json{{"cmd", "toast_hover"}, {"args", {{"on", false}}}}}));
    // What the page may not call.
    for (const char* cmd : {"toast_push", "desktop_info", "notify", "set_fullscreen"}) {
        EXPECT_EQ(run(page_, "try { await __SHELL__.core.invoke(" + json(cmd).dump() +
                                 ", {}); return 'answered'; } catch (e) { return String(e); }"),
                  "Command " + std::string(cmd) + " not allowed by ACL");
    }
}

}  // namespace
}  // namespace e2e
