#pragma once
// How the main window is built.
#include <string>

#include "platform/core/app.h"
#include "platform/webview/window.h"

namespace plenvak {

inline constexpr platform::Rgba main_window_background{20, 22, 26, 255};

// The main window, hidden, loading the start page that hands over to start_address. It keeps
// to the service's pages and the local ones; other sites open in the desktop's browser.
platform::WindowAttributes main_window_attributes(platform::App& app,
                                                  const std::string& start_address);

}  // namespace plenvak
