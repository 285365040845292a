/*
 * Checks how a JSON object or array becomes a toast item, how items are written back as a JSON
 * list, and how long an item is displayed. Reading is tested by writing the result out again, so a
 * single string comparison covers all six fields or the error message. The writer has its own test
 * against literal text, which the reading tables rely on. The display time is worked out
 * separately: reading keeps a ttl of 0 or 4294967295 as it came.
 */
#include "toast/item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plenvak {
namespace {

namespace json = platform::json;

// The item as written for the page, or "error: " and the reader's message.
std::string read(const std::string& text) {
    auto value = json::parse(text);
    if (!value) return "unparsed: " + value.error();
    auto item = read_item(*value);
    if (!item) return "error: " + item.error();
    // Passing the item through the writer makes a success start with a bracket, so it can't be
    // confused with the two error prefixes.
    return write_popup_items({*item});
}

// Builds the expected text with the same writer the helper above uses. A fault in the writer would
// therefore change both sides alike and show up only in the test with literal output.
std::string written(const std::string& tag, const std::string& title, const std::string& body,
                    const std::string& avatar, const std::string& color, uint32_t ttl) {
    return write_popup_items({Item{tag, title, body, avatar, color, ttl}});
}

TEST(ToastItem, ObjectForm) {
    struct Case {
        std::string text, expected;
    };
    // Holds the three required fields without braces, so that a case can append one more field and
    // close the object itself.
    const std::string abc = R"("tag":"a","title":"b","body":"c")";
    // A ttl of the wrong kind is an invalid type, while an integer outside the range is an invalid
    // value. The way a number is written matters: 1e1 equals ten but counts as floating point and
    // is reported as 10.0. A field left out takes an empty text or 0, but an explicit null is
    // refused.
    const Case cases[] = {
        {"{" + abc + "}", written("a", "b", "c", "", "", 0)},
        {R"({"ttl":9,"color":"red","avatar":"x.png","body":"c","title":"b","tag":"a"})",
         written("a", "b", "c", "x.png", "red", 9)},
        // other keys, also ones that differ only in case, are skipped
        {"{" + abc + R"(,"Tag":"z","extra":[1,{"x":null}],"ttl ":5})",
         written("a", "b", "c", "", "", 0)},
        // nothing is trimmed, cut or checked
        {R"({"tag":"","title":"","body":"","avatar":" ","color":"<b>"})",
         written("", "", "", " ", "<b>", 0)},
        {R"({"tag":"q\"\\\n\u00e9\u2028","title":"t","body":"b"})",
         written("q\"\\\n\u00e9\u2028", "t", "b", "", "", 0)},
        // ttl: an integer of 0..4294967295 written without fraction or exponent
        {"{" + abc + R"(,"ttl":0})", written("a", "b", "c", "", "", 0)},
        {"{" + abc + R"(,"ttl":4294967295})", written("a", "b", "c", "", "", 4294967295u)},
        {"{" + abc + R"(,"ttl":4294967296})",
         "error: invalid value: integer `4294967296`, expected u32"},
        {"{" + abc + R"(,"ttl":-1})", "error: invalid value: integer `-1`, expected u32"},
        {"{" + abc + R"(,"ttl":2.5})", "error: invalid type: floating point `2.5`, expected u32"},
        {"{" + abc + R"(,"ttl":1e1})", "error: invalid type: floating point `10.0`, expected u32"},
        {"{" + abc + R"(,"ttl":"7"})", R"(error: invalid type: string "7", expected u32)"},
        {"{" + abc + R"(,"ttl":null})", "error: invalid type: unit value, expected u32"},
        // text fields are strings
        {R"({"tag":1,"title":"b","body":"c"})",
         "error: invalid type: integer `1`, expected a string"},
        {"{" + abc + R"(,"avatar":null})", "error: invalid type: unit value, expected a string"},
        {"{" + abc + R"(,"color":false})",
         "error: invalid type: boolean `false`, expected a string"},
        // required fields and duplicates
        {R"({"title":"b","body":"c"})", "error: missing field `tag`"},
        {R"({"tag":"a","body":"c"})", "error: missing field `title`"},
        {R"({"tag":"a","title":"b"})", "error: missing field `body`"},
        {"{" + abc + R"(,"tag":"a"})", "error: duplicate field `tag`"},
        {"{" + abc + R"(,"ttl":1,"ttl":1})", "error: duplicate field `ttl`"},
        // neither an object nor an array
        {R"("a")", R"(error: invalid type: string "a", expected struct Item)"},
        {"null", "error: invalid type: unit value, expected struct Item"},
        {"5", "error: invalid type: integer `5`, expected struct Item"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST(ToastItem, ArrayFormTakesTheFieldsInOrder) {
    struct Case {
        std::string text, expected;
    };
    // Three to six elements are accepted, since the last three fields have defaults. A shorter
    // array is still told that 6 were expected, and the seventh element of a longer one is refused
    // instead of skipped.
    const Case cases[] = {
        {R"(["a","b","c"])", written("a", "b", "c", "", "", 0)},
        {R"(["a","b","c","x.png"])", written("a", "b", "c", "x.png", "", 0)},
        {R"(["a","b","c","x.png","red",30])", written("a", "b", "c", "x.png", "red", 30)},
        {"[]", "error: invalid length 0, expected struct Item with 6 elements"},
        {R"(["a","b"])", "error: invalid length 2, expected struct Item with 6 elements"},
        {R"(["a","b","c","","",1,"more"])",
         "error: invalid length 7, expected fewer elements in array"},
        {R"(["a","b","c","","",-3])", "error: invalid value: integer `-3`, expected u32"},
        {R"(["a","b",3])", "error: invalid type: integer `3`, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST(ToastItem, FieldNamesAreExact) {
    // The indexes follow the order of the array form, so moving a field changes both this mapping
    // and the meaning of arrays.
    EXPECT_EQ(item_field("tag"), 0u);
    EXPECT_EQ(item_field("title"), 1u);
    EXPECT_EQ(item_field("body"), 2u);
    EXPECT_EQ(item_field("avatar"), 3u);
    EXPECT_EQ(item_field("color"), 4u);
    EXPECT_EQ(item_field("ttl"), 5u);
    for (const char* key : {"Tag", "TTL", "colour", "", "tag "})
        EXPECT_FALSE(item_field(key)) << key;
}

TEST(ToastItem, ListIsWrittenCompactInOrder) {
    EXPECT_EQ(write_popup_items({}), "[]");
    EXPECT_EQ(write_popup_items(
                  {Item{"n", "T", "B", "", "", 0}, Item{"o", "t\"", "b\n", "a", "#fff", 1000}}),
              R"([{"tag":"n","title":"T","body":"B","avatar":"","color":"","ttl":0},)"
              R"({"tag":"o","title":"t\"","body":"b\n","avatar":"a","color":"#fff","ttl":1000}])");
}

TEST(ToastItem, DisplayTimeIsClampedWithADefault) {
    struct Case {
        uint32_t ttl;
        int seconds;
    };
    // Zero stands for the default of 7 seconds; other values are held to 3..30, so 1 gives 3 and
    // 31 gives 30. The largest value guards against a conversion to a signed int before the clamp,
    // which would turn it negative and give 3.
    const Case cases[] = {{0, 7},   {1, 3},   {2, 3},   {3, 3},     {4, 4},           {7, 7},
                          {29, 29}, {30, 30}, {31, 30}, {1000, 30}, {4294967295u, 30}};
    for (const auto& c : cases) EXPECT_EQ(display_time(c.ttl).count(), c.seconds) << c.ttl;
}

}  // namespace
}  // namespace plenvak
