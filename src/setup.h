#pragma once
// The set-up step: runs once on the GUI thread when the event loop starts.
#include <string>
#include <vector>

#include "platform/core/app.h"

namespace plenvak {

inline constexpr const char* main_label = "main";

platform::Result<void> setup_app(platform::App& app);

// Whether any argument, the program's name included, is exactly "--minimized".
bool started_hidden(const std::vector<std::string>& args);

}  // namespace plenvak
