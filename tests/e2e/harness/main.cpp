// main() of every end-to-end test program: the desktop and the stand-in service come up once
// for the program and go when it ends.
#include <gtest/gtest.h>

#include <exception>

#include "harness/desktop.h"

namespace {

class DesktopEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        try {
            e2e::desktop();
            e2e::service();
        } catch (const std::exception& e) {
            FAIL() << "the test desktop did not come up: " << e.what();
        }
    }
    void TearDown() override { e2e::end_desktop(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);
    return RUN_ALL_TESTS();
}
