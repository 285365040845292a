// The popup window against the desktop: the window manager offers no close, minimise or
// maximise, and whatever close or minimise requests reach it anyway, a push never answers
// "shown" for a card that nobody can see.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "harness/app_test.h"
// After the test headers: Xlib's macros (None, Bool, Status) clash with names in them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {
namespace {

using nlohmann::json;

// A connection of the test's own for what the harness's X helper does not ask.
class Xlib {
  public:
    Xlib() : dpy_(XOpenDisplay(desktop().display.name().c_str())) {
        if (!dpy_) throw std::runtime_error("cannot open the test display");
    }
    ~Xlib() { XCloseDisplay(dpy_); }
    Xlib(const Xlib&) = delete;
    Xlib& operator=(const Xlib&) = delete;

    // _NET_WM_ALLOWED_ACTIONS as atom names, as the window manager set it.
    std::vector<std::string> allowed_actions(XWindow w) {
        std::vector<std::string> names;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_ALLOWED_ACTIONS", False), 0,
                               1024, False, XA_ATOM, &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 32) {
            auto* atoms = reinterpret_cast<Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                char* name = XGetAtomName(dpy_, atoms[i]);
                if (name) names.emplace_back(name);
                XFree(name);
            }
        }
        if (data) XFree(data);
        return names;
    }

    // A request to the window manager about a window, as a pager or wmctrl sends it.
    void ask_window_manager(XWindow w, const char* type, std::vector<long> data) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(dpy_, type, False);
        e.xclient.format = 32;
        for (size_t i = 0; i < data.size() && i < 5; ++i) e.xclient.data.l[i] = data[i];
        XSendEvent(dpy_, DefaultRootWindow(dpy_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(dpy_);
    }
    Atom atom(const char* name) { return XInternAtom(dpy_, name, False); }

  private:
    ::Display* dpy_;
};

class PopupWindow : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        start({.args = {"--minimized"}});
        page_ = wait_page(web_client_in_main_window());
    }

    std::string push(const std::string& tag, const std::string& color) {
        EvalResult r = svc().eval(
            page_,
            "return await __PLENVAK_DESKTOP__.popup({tag: " + json(tag).dump() +
                ", title: 'Ada', body: 'Hello', color: " + json(color).dump() + ", ttl: 30});",
            15s);
        EXPECT_TRUE(r.ok) << r.error;
        return r.ok ? r.value.get<std::string>() : "no answer";
    }

    // The newest card's picture has this colour on screen: the window is there and draws.
    bool card_seen(XWindow w, Rgb color) {
        return X::wait_until(
            [&] {
                if (!x().viewable(w) || x().has_state(w, "_NET_WM_STATE_HIDDEN")) return false;
                Image img = x().capture(w);
                return img.width > 35 && img.height > 54 && img.at(35, 54) == color;
            },
            10s);
    }

    Xlib xlib_;
    Client page_;
};

TEST_F(PopupWindow, OffersNoCloseMinimiseOrMaximise) {
    ASSERT_EQ(push("a", "#ff0000"), "shown");
    WindowInfo popup = shown_popup_window();
    std::vector<std::string> actions;
    // openbox sets the list as it manages the window.
    ASSERT_TRUE(X::wait_until(
        [&] {
            actions = xlib_.allowed_actions(popup.id);
            return !actions.empty();
        },
        5s));
    auto offered = [&](const char* action) {
        return std::find(actions.begin(), actions.end(), action) != actions.end();
    };
    EXPECT_TRUE(offered("_NET_WM_ACTION_MOVE")) << "the user can still move it";
    for (const char* action : {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE",
                               "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
        EXPECT_FALSE(offered(action)) << action;
}

TEST_F(PopupWindow, CloseAndMinimiseRequestsLeaveItWorking) {
    struct Case {
        const char* what;
        std::function<void(XWindow)> request;
    };
    const std::vector<Case> cases = {
        {"WM_DELETE_WINDOW to the window, as a close button sends it",
         [&](XWindow w) { x().close(w); }},
        {"_NET_CLOSE_WINDOW to the window manager, as wmctrl -c sends it",
         [&](XWindow w) {
             xlib_.ask_window_manager(w, "_NET_CLOSE_WINDOW", {0, 2});
         }},
        {"WM_CHANGE_STATE to iconic, as a minimise button or xdotool asks",
         [&](XWindow w) { xlib_.ask_window_manager(w, "WM_CHANGE_STATE", {3}); }},
        {"_NET_WM_STATE_HIDDEN added, as a pager asks",
         [&](XWindow w) {
             xlib_.ask_window_manager(w, "_NET_WM_STATE",
                                      {1, long(xlib_.atom("_NET_WM_STATE_HIDDEN")), 0, 2});
         }},
    };
    const Rgb colors[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    ASSERT_EQ(push("first", "#ffffff"), "shown");
    WindowInfo popup = shown_popup_window();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        cases[i].request(popup.id);
        // Answered only once the program's event loop has read what came before.
        ASSERT_TRUE(x().ping(popup.id, 10s)) << "the program does not answer";
        ASSERT_TRUE(x().exists(popup.id)) << "the popup window went";
        const Rgb& c = colors[i];
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", c.r, c.g, c.b);
        // The window works on: the card is shown, and seen.
        EXPECT_EQ(push("card" + std::to_string(i), hex), "shown");
        EXPECT_TRUE(card_seen(popup.id, c)) << "a card nobody sees";
    }
    EXPECT_TRUE(app().running());
}

}  // namespace
}  // namespace e2e
