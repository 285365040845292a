#include "platform/facilities/single_instance.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(SingleInstanceIdentity, NameAndObjectPathComeFromTheIdentifier) {
    struct Case {
        std::string identifier, name, path;
    };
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

TEST(ValidText, InvalidBytesBecomeReplacementCharacters) {
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {
        {"", ""},
        {"/usr/bin/plenvak", "/usr/bin/plenvak"},
        {"plenvak://join/Ünï", "plenvak://join/Ünï"},
        {"a\xff"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        // a truncated sequence at the end, and a lone continuation byte
        {"x\xC3", "x\xEF\xBF\xBD"},
        {"\x80/tmp", "\xEF\xBF\xBD/tmp"},
        // an encoded surrogate is no valid text either
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(valid_text(c.bytes), c.text);
    }
}

}  // namespace
}  // namespace platform
