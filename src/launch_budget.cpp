/*
 * A token bucket: elapsed time refills it up to the burst, and a granted launch spends one token.
 */
#include "launch_budget.h"

#include <algorithm>

namespace plenvak {

bool LaunchBudget::take(Clock::time_point now) {
    if (started && now > last) {
        std::chrono::duration<double> passed = now - last;
        tokens = std::min(burst, tokens + passed.count() * per_second);
    }
    // Never moves back, so no stretch of time is credited twice.
    if (!started || now > last) last = now;
    started = true;
    if (tokens < 1) return false;
    tokens -= 1;
    return true;
}

}  // namespace plenvak
