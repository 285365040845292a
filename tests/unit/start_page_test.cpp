/*
 * Checks the address of the start page, whose next parameter carries a percent-encoded target, and
 * the command-line test for starting hidden. The encoder works on bytes, so a two-byte character
 * gives two escapes, such as %C3%A9, and a NUL byte is encoded like the others.
 */
#include "start_page.h"

#include <gtest/gtest.h>

#include "setup.h"

namespace plenvak {
namespace {

TEST(StartPage, EncodesEveryByteButTheUnreservedOnes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"https://app.plenvak.app/", "https%3A%2F%2Fapp.plenvak.app%2F"},
        {"https://app.plenvak.app/#join/AbC123",
         "https%3A%2F%2Fapp.plenvak.app%2F%23join%2FAbC123"},
        {"a?b=c&d", "a%3Fb%3Dc%26d"},
        {"AZaz09-_.~", "AZaz09-_.~"},
        {"100%", "100%25"},
        {" +", "%20%2B"},
        {"\xc3\xa9", "%C3%A9"},
        {std::string("\0\xff", 2), "%00%FF"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_component(c.in), c.out) << c.in;
}

TEST(StartPage, AddressIsRelativeToTheLocalPages) {
    EXPECT_EQ(start_page_address("https://x.y/"), "index.html?next=https%3A%2F%2Fx.y%2F");
}

TEST(StartPage, OnlyTheExactFlagStartsHidden) {
    // The whole argument has to match, at whatever position it stands, so a suffix such as =1 or a
    // trailing space makes it an ordinary argument.
    struct Case {
        std::vector<std::string> args;
        bool hidden;
    } cases[] = {
        {{"plenvak", "--minimized"}, true},
        {{"--minimized"}, true},  // the program's own name counts too
        {{"plenvak", "x", "--minimized", "y"}, true},
        {{"plenvak"}, false},
        {{"plenvak", "--MINIMIZED"}, false},
        {{"plenvak", "-minimized"}, false},
        {{"plenvak", "--minimized=1"}, false},
        {{"plenvak", "--minimized "}, false},
        {{"plenvak", "\xff--minimized"}, false},
    };
    // The message reads the last argument, so a case needs at least one.
    for (const auto& c : cases) EXPECT_EQ(started_hidden(c.args), c.hidden) << c.args.back();
}

}  // namespace
}  // namespace plenvak
