#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toast/popups.h"
#include "toast/toast_commands.h"

namespace plenvak {
namespace {

using namespace std::chrono_literals;
const PopupClock::time_point t0{1000s};

Item item(std::string tag, uint32_t ttl = 0) {
    return Item{std::move(tag), "title", "body", "", "", ttl};
}

std::string tags(const std::vector<Toast>& items) {
    std::string out;
    for (const Toast& t : items) out += (out.empty() ? "" : ",") + t.item.tag;
    return out;
}

TEST(Popups, NewestFirstAtMostThree) {
    std::vector<Toast> items;
    // The fourth push drops the oldest entry, a, from the end.
    for (const char* tag : {"a", "b", "c", "d"}) add_popup(items, item(tag), t0);
    EXPECT_EQ(tags(items), "d,c,b");
    add_popup(items, item("e"), t0);
    EXPECT_EQ(tags(items), "e,d,c");
}

TEST(Popups, SameTagReplacesWithAFreshTime) {
    std::vector<Toast> items;
    add_popup(items, item("a", 30), t0);
    add_popup(items, item("b"), t0);
    add_popup(items, item("c"), t0);
    // The replacement moves to the front and its time counts from the second push: 5 s plus 3 s
    // gives t0+8s, although the first a would have lasted until t0+30s.
    Item again = item("a", 3);
    again.title = "newer";
    add_popup(items, again, t0 + 5s);
    ASSERT_EQ(tags(items), "a,c,b");
    EXPECT_EQ(items[0].item.title, "newer");
    EXPECT_EQ(items[0].expires_at, t0 + 8s);
    // tags are compared byte for byte
    add_popup(items, item("A"), t0);
    add_popup(items, item("a "), t0);
    // Both pushes count as new tags, so b and then c fall off the end.
    EXPECT_EQ(tags(items), "a ,A,a");
}

TEST(Popups, ExpiryTimeFollowsTheClampedTtl) {
    struct Case {
        uint32_t ttl;
        std::chrono::seconds after;
    };
    const Case cases[] = {{0, 7s}, {1, 3s}, {4, 4s}, {30, 30s}, {1000, 30s}};
    for (const auto& c : cases) {
        std::vector<Toast> items;
        add_popup(items, item("a", c.ttl), t0);
        EXPECT_EQ(items[0].expires_at - t0, c.after) << c.ttl;
        EXPECT_EQ(items[0].item.ttl, c.ttl) << "the pushed ttl is kept";
    }
}

TEST(Popups, ExpireRemovesWhatIsDueAndKeepsTheOrder) {
    std::vector<Toast> items;
    add_popup(items, item("old", 3), t0);
    add_popup(items, item("long", 30), t0);
    add_popup(items, item("mid", 4), t0);
    // The entries are due at 3, 30 and 4 seconds. The return value tells whether something was
    // removed, so it is false here and again at the end, when the list is already empty.
    EXPECT_FALSE(expire_popups(items, t0 + 3s - 1ns)) << "still 1 ns to go";
    EXPECT_TRUE(expire_popups(items, t0 + 3s)) << "due at its instant";
    EXPECT_EQ(tags(items), "mid,long");
    EXPECT_TRUE(expire_popups(items, t0 + 31s));
    EXPECT_TRUE(items.empty());
    EXPECT_FALSE(expire_popups(items, t0 + 40s));
}

TEST(Popups, HoverHoldGivesEachAtLeastThreeSeconds) {
    std::vector<Toast> items;
    add_popup(items, item("far", 10), t0);  // 10 s ahead: kept
    add_popup(items, item("near", 4), t0);  // 1 s ahead at t0+3 s: moved to 3 s
    add_popup(items, item("late", 3), t0);  // already due at t0+3 s: held as well
    // Holding moves an expiry to three seconds from now unless it is later already. With now at
    // t0+3s, the entries due at 3 and 4 seconds go to 6, and the one due at 10 stays. An entry
    // already due is saved only if holding runs before expiring.
    hold_popups(items, t0 + 3s);
    ASSERT_EQ(tags(items), "late,near,far");
    EXPECT_EQ(items[0].expires_at, t0 + 6s);
    EXPECT_EQ(items[1].expires_at, t0 + 6s);
    EXPECT_EQ(items[2].expires_at, t0 + 10s);
}

TEST(Popups, RemoveTagTellsWhetherOneWasThere) {
    std::vector<Toast> items;
    add_popup(items, item("a"), t0);
    add_popup(items, item("b"), t0);
    EXPECT_FALSE(remove_tag(items, "c"));
    EXPECT_EQ(tags(items), "b,a");
    EXPECT_TRUE(remove_tag(items, "a"));
    EXPECT_EQ(tags(items), "b");
}

TEST(Popups, PushRoute) {
    struct Case {
        bool front, failed, seen;
        PushRoute route;
    };
    const Case cases[] = {
        {true, false, true, PushRoute::Front},    {true, true, false, PushRoute::Front},
        {false, true, true, PushRoute::Native},   {false, true, false, PushRoute::Native},
        {false, false, false, PushRoute::Native}, {false, false, true, PushRoute::Card},
    };
    for (const auto& c : cases)
        EXPECT_EQ(push_route(c.front, c.failed, c.seen), c.route)
            << c.front << c.failed << c.seen;
}

}  // namespace
}  // namespace plenvak
