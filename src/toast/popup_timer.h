#pragma once
// The popup timer: a thread that lives only while there are popups. It wakes at a fixed tick,
// holds every popup while the pointer is over the list, and otherwise removes the expired ones
// and sends the rest to the popup window.
#include <chrono>

#include "platform/core/app.h"

namespace plenvak {

inline constexpr std::chrono::milliseconds popup_tick{400};

// The body of the timer thread; returns when the list is empty and the thread ends.
void popup_timer(platform::App& app);

// Starts popup_timer on a detached thread of its own. The caller has set timer_running. A
// thread that cannot be started stops the process.
void start_popup_timer(platform::App& app);

}  // namespace plenvak
