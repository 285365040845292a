#include "platform/util/text.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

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
