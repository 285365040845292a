#include "platform/facilities/window_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

const std::string good = R"({"width":1000,"height":700,"x":100,"y":50,"prev_x":90,"prev_y":40,)"
                         R"("maximized":true,"visible":false,"decorated":false,"fullscreen":true})";
const WindowGeometry good_geometry{1000, 700, 100, 50, 90, 40, true, false, false, true};

TEST(WindowGeometries, ReadsTheObjectAndTheArrayForm) {
    auto table = parse_window_geometries(R"({"main":)" + good +
                                         R"(,"other":[1,2,-3,-4,5,6,false,true,true,false]})");
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), 2u);
    EXPECT_EQ(table->at("main"), good_geometry);
    EXPECT_EQ(table->at("other"), (WindowGeometry{1, 2, -3, -4, 5, 6, false, true, true, false}));
    EXPECT_EQ(parse_window_geometries(" {} \n")->size(), 0u);
}

TEST(WindowGeometries, AFileNotWhollyRightIsIgnoredAsAWhole) {
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    const std::string cases[] = {
        "",
        "null",
        "[]",
        "\"main\"",
        R"({"main":)" + good,  // cut short
        R"({"main":)" + good + "}x",
        R"({"main":null})",
        R"({"main":)" + replace(good, R"(,"fullscreen":true)", "") + "}",
        R"({"main":)" + good + R"(,"other":)" + replace(good, R"("prev_y":40,)", "") + "}",
        R"({"main":)" + replace(good, R"("x":100)", R"("x":100,"x":100)") + "}",
        R"({"main":[1000,700,100,50,90,40,true,false,false]})",
        R"({"main":[1000,700,100,50,90,40,true,false,false,true,0]})",
        R"({"main":)" + replace(good, "1000", "-1000") + "}",
        R"({"main":)" + replace(good, "1000", "4294967296") + "}",
        R"({"main":)" + replace(good, "1000", "1000.0") + "}",
        R"({"main":)" + replace(good, R"("x":100)", R"("x":2147483648)") + "}",
        R"({"main":)" + replace(good, R"("y":50)", R"("y":"50")") + "}",
        R"({"main":)" + replace(good, R"("maximized":true)", R"("maximized":1)") + "}",
        // beyond what a window system can show
        R"({"main":)" + replace(good, "1000", "32768") + "}",
        R"({"main":)" + replace(good, R"("prev_x":90)", R"("prev_x":-40000)") + "}",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_window_geometries(text));
    }
    // The edges of what a window system can show are fine.
    EXPECT_TRUE(parse_window_geometries(
        R"({"main":[32767,32767,-32768,32767,-32768,32767,false,true,true,false]})"));
}

TEST(WindowGeometries, TextIsPrettyAndReadsBack) {
    WindowGeometries table{{"main", good_geometry}, {"b\"c", WindowGeometry{}}};
    const std::string text = window_geometries_text(table);
    EXPECT_EQ(text,
              "{\n"
              "  \"b\\\"c\": {\n"
              "    \"width\": 0,\n    \"height\": 0,\n    \"x\": 0,\n    \"y\": 0,\n"
              "    \"prev_x\": 0,\n    \"prev_y\": 0,\n    \"maximized\": false,\n"
              "    \"visible\": true,\n    \"decorated\": true,\n    \"fullscreen\": false\n"
              "  },\n"
              "  \"main\": {\n"
              "    \"width\": 1000,\n    \"height\": 700,\n    \"x\": 100,\n    \"y\": 50,\n"
              "    \"prev_x\": 90,\n    \"prev_y\": 40,\n    \"maximized\": true,\n"
              "    \"visible\": false,\n    \"decorated\": false,\n    \"fullscreen\": true\n"
              "  }\n"
              "}");
    EXPECT_EQ(parse_window_geometries(text), table);
    EXPECT_EQ(window_geometries_text({}), "{}");
}

TEST(RestoredPosition, OneCornerOnAMonitorIsEnough) {
    const std::vector<Monitor> one{{"", {0, 0}, {1920, 1080}, 1}};
    const std::vector<Monitor> two{{"", {0, 0}, {1920, 1080}, 1},
                                   {"", {1920, -200}, {1280, 1024}, 1}};
    auto at = [](int32_t x, int32_t y, uint32_t w = 1000, uint32_t h = 700) {
        WindowGeometry g;
        g.x = x;
        g.y = y;
        g.width = w;
        g.height = h;
        return g;
    };
    struct Case {
        std::string name;
        WindowGeometry saved;
        std::vector<Monitor> monitors;
        std::optional<PhysicalPosition> expected;
    };
    WindowGeometry maximized = at(0, 0);
    maximized.maximized = true;
    maximized.prev_x = 300;
    maximized.prev_y = 200;
    WindowGeometry maximized_off = maximized;
    maximized_off.prev_x = 5000;
    const Case cases[] = {
        {"on the monitor", at(100, 100), one, PhysicalPosition{100, 100}},
        {"top left corner on the left and top edges", at(0, 0), one, PhysicalPosition{0, 0}},
        {"only the top right corner", at(-900, 300), one, PhysicalPosition{-900, 300}},
        {"only the bottom left corner", at(1500, -600), one, PhysicalPosition{1500, -600}},
        {"right of the monitor", at(5000, 100), one, std::nullopt},
        {"corners just past the right and bottom edges", at(1920, 1080), one, std::nullopt},
        {"covering the monitor with every corner outside", at(-10, -10, 2000, 1200), one,
         std::nullopt},
        {"on the second monitor", at(2500, -150), two, PhysicalPosition{2500, -150}},
        {"in the gap above the first monitor", at(100, -900, 500, 500), two, std::nullopt},
        {"no monitors", at(100, 100), {}, std::nullopt},
        {"maximised: its normal place", maximized, one, PhysicalPosition{300, 200}},
        {"maximised: its normal place off screen", maximized_off, one, std::nullopt},
        {"no overflow at the far edge", at(2147483647, 2147483647, 4294967295u, 4294967295u), one,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = restored_position(c.saved, c.monitors);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->x, c.expected->x);
            EXPECT_EQ(got->y, c.expected->y);
        }
    }
}

}  // namespace
}  // namespace platform
