/*
 * Measures how long an F9 press takes to reach the page, from a fake key event sent through XTest
 * to the callback the page registered with onPtt. The page collects its events in
 * window.__benchPtt, and push_to_talk reads the list back after the last press and pairs it with
 * the send times by position. That pairing needs one press event for each press sent, so any other
 * count gives a reason instead of figures.
 */
#include "ptt_keys.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "harness/desktop.h"

// Last: Xlib defines macros with common names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace bench {

namespace {

using namespace std::chrono_literals;

constexpr int presses = 60;

double now_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    // Nearest rank: for 60 values, p = 50 gives index ceil(30) - 1 = 29 and p = 99 gives
    // ceil(59.4) - 1 = 59, the largest. Needs a non-empty v and p above 0.
    size_t at = std::min(v.size() - 1, size_t(std::ceil(p / 100.0 * double(v.size())) - 1));
    return v[at];
}

}  // namespace

PttLatency push_to_talk(e2e::Service& service, const e2e::Client& page, e2e::X&, bool details) {
    PttLatency out;
    // The listener is added once per page and the list is emptied on each call, so a repeated run
    // neither records a press twice nor sees old events.
    auto on = service.eval(page,
                           "const d = window.__PLENVAK_DESKTOP__;\n"
                           "await d.setPtt(true, 'F9');\n"
                           "if (!window.__benchPtt) {\n"
                           "  window.__benchPtt = [];\n"
                           "  d.onPtt((down) => window.__benchPtt.push(\n"
                           "      [down, performance.timeOrigin + performance.now()]));\n"
                           "}\n"
                           "window.__benchPtt.length = 0;\n"
                           "return 0;");
    if (!on.ok) {
        out.why = "set_ptt: " + on.error;
        return out;
    }
    ::Display* display = XOpenDisplay(e2e::desktop().display.name().c_str());
    if (!display) {
        out.why = "no X display";
        return out;
    }
    const KeyCode key = XKeysymToKeycode(display, XK_F9);
    std::vector<double> sent;
    for (int i = 0; i < presses; ++i) {
        sent.push_back(now_ms());
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        // Xlib buffers requests; without the flush the press could wait through the sleep and the
        // latency would include it.
        XFlush(display);
        std::this_thread::sleep_for(30ms);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XFlush(display);
        std::this_thread::sleep_for(70ms);
    }
    XSync(display, False);
    XCloseDisplay(display);
    // XSync waits only for the X server, so the last events get 300 ms more to reach the page.
    std::this_thread::sleep_for(300ms);

    auto seen = service.eval(page, "return window.__benchPtt;");
    if (!seen.ok) {
        out.why = "reading the events: " + seen.error;
        return out;
    }
    std::vector<double> downs;
    for (auto& e : seen.value)
        if (e[0].get<bool>()) downs.push_back(e[1].get<double>());
    if (downs.size() != sent.size()) {
        out.why = std::to_string(downs.size()) + " press events for " +
                  std::to_string(sent.size()) + " presses";
        return out;
    }
    std::vector<double> latency;
    for (size_t i = 0; i < sent.size(); ++i) latency.push_back(downs[i] - sent[i]);
    if (details) {
        std::printf("  push-to-talk latencies (ms):");
        for (double l : latency) std::printf(" %.1f", l);
        std::printf("\n");
    }
    out.measured = true;
    out.presses = latency.size();
    out.p50 = percentile(latency, 50);
    out.p99 = percentile(latency, 99);
    return out;
}

bool hide_main_window(e2e::X& x) {
    auto w = x.find_window("Plenvak", 5s);
    if (!w) return false;
    x.close(w->id);
    return e2e::X::wait_until([&] { return !x.viewable(w->id); }, 5s);
}

}  // namespace bench
