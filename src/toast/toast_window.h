#pragma once
// The popup window "toasts": a small frameless window above the others, out of the taskbar and
// the pager, that shows the popup page and never takes the focus on its own.
#include "platform/core/app.h"
#include "platform/webview/window.h"

namespace plenvak {

// Hidden until the first publish; placed by the window manager, never moved or resized.
platform::WindowAttributes toast_window_attributes();

// Builds the popup window. When that fails the reason goes to standard error as
// "toast window: {}" and every later push becomes a desktop notification.
void build_toast_window(platform::App& app);

}  // namespace plenvak
