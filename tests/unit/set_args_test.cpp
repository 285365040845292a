/*
 * Checks how a JSON value becomes a pair of optional booleans, and how a refused value turns into
 * an error message. The local helper runs the parser and then the reader and folds the outcome
 * into one string, so a table can compare fields and messages alike. Objects are matched by key
 * and arrays by position, and null counts as an absent field in both.
 */
#include "set_args.h"

#include <gtest/gtest.h>

#include <string>

namespace plenvak {
namespace {

namespace json = platform::json;

// The outcome as one text: "closeToTray,autostart" with "-" for an absent field, or
// "error: " and the reader's message.
std::string read(const std::string& text) {
    auto value = json::parse(text);
    // Parse failures get their own prefix, so broken JSON in a table can't pass for a refusal by
    // the field reader.
    if (!value) return "unparsed: " + value.error();
    auto args = read_set_args(*value);
    if (!args) return "error: " + args.error();
    auto one = [](const std::optional<bool>& b) { return b ? (*b ? "true" : "false") : "-"; };
    // The first part is made a std::string because the lambda returns plain character pointers,
    // which can't be joined with +.
    return std::string(one(args->closeToTray)) + "," + one(args->autostart);
}

TEST(SetArgs, ObjectForm) {
    struct Case {
        std::string text, expected;
    };
    // In a raw string the backslash reaches the JSON parser, so the key with the escaped T is
    // decoded to closeToTray before it is matched. A skipped key may hold a nested value, as theme
    // does.
    const Case cases[] = {
        {"{}", "-,-"},
        {R"({"closeToTray":null,"autostart":null})", "-,-"},
        {R"({"closeToTray":false,"theme":[1,{"x":null}]})", "false,-"},
        {R"({"autostart":true})", "-,true"},
        {R"({"autostart":false,"closeToTray":true})", "true,false"},
        {R"({"close\u0054oTray":false})", "false,-"},  // matched after unescaping
        // keys are exact and case-sensitive: these are skipped
        {R"({"CloseToTray":false,"autoStart":true,"closeToTray ":false})", "-,-"},
        // a field named twice is refused, whatever the values, also null
        {R"({"closeToTray":false,"closeToTray":false})", "error: duplicate field `closeToTray`"},
        {R"({"autostart":null,"closeToTray":true,"autostart":true})",
         "error: duplicate field `autostart`"},
        // anything but a boolean or null
        {R"({"closeToTray":1})", "error: invalid type: integer `1`, expected a boolean"},
        {R"({"closeToTray":-2})", "error: invalid type: integer `-2`, expected a boolean"},
        {R"({"autostart":1.5})", "error: invalid type: floating point `1.5`, expected a boolean"},
        {R"({"autostart":"true"})", R"(error: invalid type: string "true", expected a boolean)"},
        {R"({"closeToTray":[]})", "error: invalid type: sequence, expected a boolean"},
        {R"({"closeToTray":{}})", "error: invalid type: map, expected a boolean"},
        // the first fault ends the reading, even before a later duplicate
        {R"({"closeToTray":0,"closeToTray":0})",
         "error: invalid type: integer `0`, expected a boolean"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST(SetArgs, ArrayFormHoldsExactlyBothFields) {
    struct Case {
        std::string text, expected;
    };
    // Unlike in the object form, a field can't be left out here: [true] is refused for its length,
    // while [true,null] gives true and an absent second field.
    const Case cases[] = {
        {"[]", "error: invalid length 0, expected struct SetArgs with 2 elements"},
        {"[true]", "error: invalid length 1, expected struct SetArgs with 2 elements"},
        {"[true,null]", "true,-"},
        {"[null,false]", "-,false"},
        {"[false,true]", "false,true"},
        {"[true,false,null]", "error: invalid length 3, expected fewer elements in array"},
        {"[1,true]", "error: invalid type: integer `1`, expected a boolean"},
        {R"([true,"no"])", R"(error: invalid type: string "no", expected a boolean)"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST(SetArgs, OtherValuesAreRefusedAsTheRecord) {
    struct Case {
        std::string text, expected;
    };
    // These messages name the record instead of a boolean, since the value as a whole has the
    // wrong type. Top-level null is refused too, although null is accepted for a field.
    const Case cases[] = {
        {R"("x")", R"(error: invalid type: string "x", expected struct SetArgs)"},
        {"1", "error: invalid type: integer `1`, expected struct SetArgs"},
        {"2.5", "error: invalid type: floating point `2.5`, expected struct SetArgs"},
        {"null", "error: invalid type: unit value, expected struct SetArgs"},
        {"true", "error: invalid type: boolean `true`, expected struct SetArgs"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST(SetArgs, FieldOfAKey) {
    EXPECT_EQ(setargs_field("closeToTray"), 0u);
    EXPECT_EQ(setargs_field("autostart"), 1u);
    for (const char* other :
         {"", "closetotray", "CloseToTray", "autoStart", "autostart ", " autostart", "pttKey"}) {
        EXPECT_EQ(setargs_field(other), std::nullopt) << other;
    }
    // The explicit length 10 takes in the NUL after the nine letters, so a comparison that stopped
    // at the NUL would wrongly match.
    EXPECT_EQ(setargs_field(std::string_view("autostart\0", 10)), std::nullopt);
}

}  // namespace
}  // namespace plenvak
