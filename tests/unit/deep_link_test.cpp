#include "platform/facilities/deep_link.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

const std::vector<std::string> schemes{"plenvak"};

TEST(LinkArgument, Table) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> link;  // the link's serialised text
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{"/usr/bin/plenvak"}, std::nullopt},
        {{"/usr/bin/plenvak", "plenvak://join/abc-123"}, "plenvak://join/abc-123"},
        {{"/usr/bin/plenvak", "plenvak:invite/xyz"}, "plenvak:invite/xyz"},
        // the parser lower-cases the scheme
        {{"/usr/bin/plenvak", "PLENVAK://join/ABC"}, "plenvak://join/ABC"},
        {{"/usr/bin/plenvak", "  plenvak://join/abc  "}, "plenvak://join/abc"},
        // two arguments, whichever they are
        {{"/usr/bin/plenvak", "--minimized", "plenvak://join/abc"}, std::nullopt},
        {{"/usr/bin/plenvak", "plenvak://join/abc", "--minimized"}, std::nullopt},
        {{"/usr/bin/plenvak", "plenvak://join/a", "plenvak://join/b"}, std::nullopt},
        // not a URL, or a URL of another scheme
        {{"/usr/bin/plenvak", "--minimized"}, std::nullopt},
        {{"/usr/bin/plenvak", "join/abc"}, std::nullopt},
        {{"/usr/bin/plenvak", ""}, std::nullopt},
        {{"/usr/bin/plenvak", "https://app.plenvak.app/join/abc"}, std::nullopt},
        {{"/usr/bin/plenvak", "plenvakx://join/abc"}, std::nullopt},
        {{"/usr/bin/plenvak", "file:///tmp/plenvak"}, std::nullopt},
        // the program path is skipped unseen, even when it looks like a link
        {{"plenvak://join/abc"}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = link_argument(c.args, schemes);
        std::string shown;
        for (auto& a : c.args) shown += "[" + a + "]";
        ASSERT_EQ(url.has_value(), c.link.has_value()) << shown;
        if (url) {
            EXPECT_EQ(url->href(), *c.link) << shown;
        }
    }
}

TEST(LinkArgument, ConfiguredSchemesDecide) {
    const std::vector<std::string> args{"/p", "plenvak://join/abc"};
    EXPECT_FALSE(link_argument(args, {}));
    EXPECT_FALSE(link_argument(args, {"other"}));
    EXPECT_TRUE(link_argument(args, {"other", "plenvak"}));
    EXPECT_TRUE(link_argument(args, {"Plenvak"}));
}

TEST(DeepLinkDelivery, LinkBecomesCurrentAndReachesEverySubscriber) {
    DeepLink links(schemes);
    EXPECT_TRUE(links.current().empty());

    std::vector<std::string> first, second;
    std::vector<std::string> current_seen;
    links.on_open_url([&](const std::string& payload) {
        first.push_back(payload);
        // a subscriber may read the current link while it is called
        for (auto& u : links.current()) current_seen.push_back(u.href());
    });
    links.on_open_url([&](const std::string& payload) { second.push_back(payload); });

    links.handle_arguments({"/usr/bin/plenvak", "plenvak://join/abc?x=1#f"});
    const std::vector<std::string> expected{R"(["plenvak://join/abc?x=1#f"])"};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    EXPECT_EQ(current_seen, std::vector<std::string>{"plenvak://join/abc?x=1#f"});

    // arguments without a link deliver nothing and keep the current link
    links.handle_arguments({"/usr/bin/plenvak"});
    links.handle_arguments({"/usr/bin/plenvak", "--minimized", "plenvak://join/other"});
    links.handle_arguments({"/usr/bin/plenvak", "https://example.com/"});
    EXPECT_EQ(first.size(), 1u);
    ASSERT_EQ(links.current().size(), 1u);
    EXPECT_EQ(links.current()[0].href(), "plenvak://join/abc?x=1#f");

    // the next link replaces it
    links.handle_arguments({"/usr/bin/plenvak", "plenvak://invite/zz"});
    ASSERT_EQ(links.current().size(), 1u);
    EXPECT_EQ(links.current()[0].href(), "plenvak://invite/zz");
    EXPECT_EQ(second.back(), R"(["plenvak://invite/zz"])");
}

TEST(DeepLinkDelivery, PayloadIsJsonOfTheSerialisedUrl) {
    DeepLink links(schemes);
    std::string payload;
    links.on_open_url([&](const std::string& p) { payload = p; });
    // the URL's serialisation encodes what it must; the JSON text escapes what is left
    links.handle_arguments({"/p", "PLENVAK://Join/a b\\c\"d"});
    EXPECT_EQ(payload, R"(["plenvak://Join/a%20b\\c%22d"])");
}

}  // namespace
}  // namespace platform
