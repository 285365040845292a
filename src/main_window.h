#pragma once
// How the main window is built.
#include <string>

#include "platform/webview/window.h"

namespace plenvak {

inline constexpr platform::Rgba main_window_background{20, 22, 26, 255};

// The main window, hidden, loading the start page that hands over to start_address.
platform::WindowAttributes main_window_attributes(const std::string& start_address);

}  // namespace plenvak
