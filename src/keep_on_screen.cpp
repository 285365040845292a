/*
 * Tests one point of a window against the monitors and, when none contains it, shrinks and centres
 * the window on the primary monitor, or on the first listed when there is no primary. A failed
 * query or an empty monitor list leaves the window as it is.
 */
#include "keep_on_screen.h"

#include <algorithm>

namespace plenvak {

namespace {
// Just below the top edge, where the title bar is: the user can still grab the window there.
constexpr int32_t test_point_depth = 60;

Rect rect_of(const platform::Monitor& m) {
    return {m.position.x, m.position.y, int32_t(m.size.width), int32_t(m.size.height)};
}
}  // namespace

bool on_screen(const Rect& win, const std::vector<Rect>& monitors) {
    const int32_t cx = win.x + win.w / 2;
    const int32_t ty = win.y + std::min(win.h, test_point_depth);
    return std::any_of(monitors.begin(), monitors.end(), [&](const Rect& m) {
        // Right and bottom edges are exclusive: with two 1920-wide monitors side by side, x 1920
        // belongs to the second alone.
        return m.x <= cx && cx < m.x + m.w && m.y <= ty && ty < m.y + m.h;
    });
}

Rect centre_on(const Rect& win, const Rect& m) {
    const int32_t w = std::min(win.w, m.w);
    const int32_t h = std::min(win.h, m.h);
    // A 1280x800 window on a 1920x1080 monitor at 0,0 lands at 320,140.
    return {m.x + (m.w - w) / 2, m.y + (m.h - h) / 2, w, h};
}

void keep_on_screen(platform::Window& window) {
    auto pos = window.outer_position();
    auto size = window.outer_size();
    auto monitors = window.available_monitors();
    if (!pos || !size || !monitors || monitors->empty()) return;
    std::vector<Rect> rects;
    for (auto& m : *monitors) rects.push_back(rect_of(m));
    const Rect win{pos->x, pos->y, int32_t(size->width), int32_t(size->height)};
    if (on_screen(win, rects)) return;
    auto primary = window.primary_monitor();
    if (!primary) return;
    const Rect target = centre_on(win, *primary ? rect_of(**primary) : rects.front());
    (void)window.set_size({uint32_t(target.w), uint32_t(target.h)});
    (void)window.set_position({target.x, target.y});
}

}  // namespace plenvak
