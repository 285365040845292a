/*
 * Checks that an application identifier gets a fixed suffix to form the instance name, and that
 * this name in turn becomes a path with slashes for its dots.
 */
#include "platform/launch/instance_claim.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(SingleInstanceIdentity, NameAndObjectPathComeFromTheIdentifier) {
    struct Case {
        std::string identifier, name, path;
    };
    // Hyphens stay in the name but become underscores in the path, as my-tool and my_tool show.
    const Case cases[] = {
        {"com.plenvak.desktop", "com.plenvak.desktop.SingleInstance",
         "/com/plenvak/desktop/SingleInstance"},
        {"org.example-app.my-tool", "org.example-app.my-tool.SingleInstance",
         "/org/example_app/my_tool/SingleInstance"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(single_instance_name(c.identifier), c.name);
        EXPECT_EQ(single_instance_path(c.name), c.path);
    }
    // A name that already starts with "/" gets no second one.
    EXPECT_EQ(single_instance_path("/a.b"), "/a/b");
}

}  // namespace
}  // namespace platform
