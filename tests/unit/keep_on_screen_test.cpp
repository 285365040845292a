#include "keep_on_screen.h"

#include <gtest/gtest.h>

namespace plenvak {
namespace {

const Rect full_hd{0, 0, 1920, 1080};

struct OnScreenCase {
    const char* name;
    Rect window;
    bool expected;
};

TEST(KeepOnScreen, TestPointDecidesWhetherTheWindowIsOnScreen) {
    // The test point is (x + w/2, y + min(h, 60)); left and top edges count, right and bottom
    // edges do not.
    const OnScreenCase cases[] = {
        {"fully inside", {100, 100, 800, 600}, true},
        {"point on left edge", {-400, 100, 800, 600}, true},
        {"point on top edge", {100, -60, 800, 600}, true},
        {"point just left of the monitor", {-401, 100, 800, 600}, false},
        {"point on right edge", {1520, 100, 800, 600}, false},
        {"point just inside the right edge", {1519, 100, 800, 600}, true},
        {"point on bottom edge", {100, 1020, 800, 600}, false},
        {"point just above the bottom edge", {100, 1019, 800, 600}, true},
        {"short window uses its bottom edge", {100, 1060, 800, 20}, false},
        {"short window just above", {100, 1059, 800, 20}, true},
        {"negative width halves toward zero", {1921, 100, -3, 600}, false},
        {"far away", {5000, 100, 1280, 800}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(on_screen(c.window, {full_hd}), c.expected) << c.name;
}

TEST(KeepOnScreen, AnyMonitorHoldingThePointWillDo) {
    const std::vector<Rect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    EXPECT_TRUE(on_screen({2000, 500, 800, 600}, two));
    EXPECT_FALSE(on_screen({2000, 1100, 800, 600}, two));
    EXPECT_FALSE(on_screen({0, 0, 100, 100}, {}));
}

TEST(KeepOnScreen, CentresTheWindowShrunkToTheMonitor) {
    // A window larger than the monitor becomes the monitor.
    EXPECT_EQ(centre_on({9000, 9000, 3000, 2000}, full_hd), (Rect{0, 0, 1920, 1080}));
    // 1280 x 800 on 1920 x 1080 lands at (320, 140).
    EXPECT_EQ(centre_on({5000, 100, 1280, 800}, full_hd), (Rect{320, 140, 1280, 800}));
    // Odd differences round toward zero, also on a monitor left of the origin.
    EXPECT_EQ(centre_on({0, 0, 1001, 600}, {-1920, 0, 1920, 1080}), (Rect{-1461, 240, 1001, 600}));
    EXPECT_EQ(centre_on({0, 0, 1000, 601}, {0, 0, 1921, 1080}), (Rect{460, 239, 1000, 601}));
}

}  // namespace
}  // namespace plenvak
