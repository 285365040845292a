#pragma once
// Whether the main window is on screen: bringing it forward, the tray's toggle, and closing it
// to the tray.
#include "platform/core/app.h"
#include "platform/webview/window.h"

namespace plenvak {

// Shows, unminimises and focuses the main window; a missing window and failures are ignored.
void show_main_window(platform::App& app);

// Brings a hidden or minimised main window forward, hides it otherwise.
void toggle_main_window(platform::App& app);

// The main window's event handler: a close request hides the window to the tray when the user
// keeps the program there (closeToTray), and ends the program otherwise.
void on_main_window_event(platform::App& app, platform::WindowEvent& event);

}  // namespace plenvak
