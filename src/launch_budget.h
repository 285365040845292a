#pragma once
// How often pages may have the desktop open something: a burst of a few, then one a second,
// so that no page can open a hundred browser tabs however it asks.
#include <chrono>

namespace plenvak {

struct LaunchBudget {
    using Clock = std::chrono::steady_clock;
    static constexpr double burst = 5;
    static constexpr double per_second = 1;

    double tokens = burst;
    Clock::time_point last{};
    bool started = false;

    // One launch at `now`: true when the budget allows it (and spends it).
    bool take(Clock::time_point now);
};

}  // namespace plenvak
