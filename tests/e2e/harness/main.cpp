// main() of every end-to-end test program: the desktop and the stand-in service come up once
// for the program and go when it ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>

#include "harness/desktop.h"

namespace {

class DesktopEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { e2e::end_desktop(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Brought up before any test runs: a failure inside the test environment would show every
    // test as skipped, which a test run counts as passed.
    if (!::testing::GTEST_FLAG(list_tests)) {
        try {
            e2e::desktop();
            e2e::service();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the test desktop did not come up: %s\n", e.what());
            return 1;
        }
    }
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);
    return RUN_ALL_TESTS();
}
