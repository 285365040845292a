#pragma once
// Brings a window whose saved place lies off every monitor back onto one.
#include <cstdint>
#include <vector>

#include "platform/webview/window.h"

namespace plenvak {

// Physical pixels.
struct Rect {
    int32_t x, y, w, h;
    bool operator==(const Rect&) const = default;
};

// Whether the window's test point (its horizontal centre, 60 pixels below its top edge, or
// its bottom edge when it is lower than that) lies on one of the monitors.
bool on_screen(const Rect& window, const std::vector<Rect>& monitors);

// The window shrunk to fit the monitor and centred on it.
Rect centre_on(const Rect& window, const Rect& monitor);

void keep_on_screen(platform::Window& window);

}  // namespace plenvak
