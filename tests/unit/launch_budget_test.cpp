// The launch budget: a burst, then one a second, never more than the burst saved up.
#include "launch_budget.h"

#include <gtest/gtest.h>

namespace plenvak {
namespace {

using namespace std::chrono_literals;
using Clock = LaunchBudget::Clock;

// Every ask carries the same time point, so time cannot refill the budget between asks, and the
// count is what was available at that instant.
int launches(LaunchBudget& budget, Clock::time_point at, int asked) {
    int allowed = 0;
    for (int i = 0; i < asked; ++i) allowed += budget.take(at);
    return allowed;
}

TEST(LaunchBudget, ABurstThenOneASecond) {
    LaunchBudget budget;
    const Clock::time_point t0 = Clock::time_point{} + 1000s;
    EXPECT_EQ(launches(budget, t0, 100), 5);
    EXPECT_EQ(launches(budget, t0 + 500ms, 10), 0);
    EXPECT_EQ(launches(budget, t0 + 1s, 10), 1);
    EXPECT_EQ(launches(budget, t0 + 1500ms, 10), 0);
    // The refused asks at 1.5 s must cost nothing: from the launch at 1 s to 3 s, two are due.
    EXPECT_EQ(launches(budget, t0 + 3s, 10), 2);
}

TEST(LaunchBudget, QuietTimeSavesNoMoreThanTheBurst) {
    LaunchBudget budget;
    const Clock::time_point t0 = Clock::time_point{} + 1000s;
    EXPECT_EQ(launches(budget, t0, 5), 5);
    EXPECT_EQ(launches(budget, t0 + 1h, 100), 5);
}

TEST(LaunchBudget, AClockThatGoesBackGivesNothingBack) {
    LaunchBudget budget;
    const Clock::time_point t0 = Clock::time_point{} + 1000s;
    EXPECT_EQ(launches(budget, t0, 5), 5);
    EXPECT_EQ(launches(budget, t0 - 10s, 5), 0);
    // The step back to t0 - 10 s must not become the new starting point: counted from there,
    // eleven seconds would have passed and all five asks would be allowed.
    EXPECT_EQ(launches(budget, t0 + 1s, 5), 1);
}

}  // namespace
}  // namespace plenvak
