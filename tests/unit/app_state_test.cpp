/*
 * Checks that App finds managed state by its type, and that asking for a state that was not
 * managed aborts with a message naming the type.
 */
#include <gtest/gtest.h>

#include "platform/core/app.h"

namespace platform {
namespace {

struct Counter {
    int n = 0;
};
struct Unmanaged {};

TEST(AppState, ManagedStateIsFoundByItsType) {
    App app(Context{}, {"prog"});
    app.manage(std::make_shared<Counter>());
    app.state<Counter>().n = 7;
    EXPECT_EQ(app.state<Counter>().n, 7);
    EXPECT_EQ(app.try_state<Unmanaged>(), nullptr);
}

TEST(AppStateDeathTest, AMissingStateNamesItsTypeAndAborts) {
    App app(Context{}, {"prog"});
    // The statement runs in a child process, so the abort does not end the test. The expected text
    // is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(app.state<Unmanaged>(),
                 "state\\(\\) called before manage\\(\\) for platform::\\(anonymous "
                 "namespace\\)::Unmanaged");
    EXPECT_DEATH(app.require_facility<Facility>(),
                 "state\\(\\) called before manage\\(\\) for platform::Facility");
}

}  // namespace
}  // namespace platform
