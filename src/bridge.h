#pragma once
// The bridge script that every top-level page of the main window gets.
#include <string_view>

namespace plenvak {

// Defines `window.__PLENVAK_DESKTOP__` for the web client and routes the page's full-screen
// requests, call starts and ends, memory trims and offline state to the shell. Runs after the
// page API object `__SHELL__` is defined and before the page's own scripts.
std::string_view bridge_script();

}  // namespace plenvak
