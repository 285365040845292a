/*
 * Covers a JSON library from text to typed data and back. parse turns text into a Value tree,
 * write and quote turn values into text, the as_ functions read single values, and read_record
 * fills a struct from an object or an array by a list of members. Most later tests build their
 * input with parsed(), so they rely on the parser tests above them. Error texts are compared word
 * for word, which makes the wording part of the contract.
 */
#include "platform/util/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace platform::json {
namespace {

using namespace std::string_literals;

// For input that is expected to be valid. A text that fails to parse is recorded as a test
// failure, but the test goes on with a default Value, which is null, instead of dereferencing an
// error.
Value parsed(std::string_view text) {
    auto v = parse(text);
    EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.error());
    return v.ok() ? *v : Value{};
}

// ---- strictness ----

TEST(JsonParse, AcceptsOneValueWithJsonWhitespaceAround) {
    // Space, tab, carriage return and newline are the whole of JSON's whitespace. A bare scalar
    // such as 0 counts as a full document too.
    for (std::string_view text : {"{}", "[]", "null", "true", "0", "\"\"", " \t\r\n{} \t\r\n",
                                  "\n[1, {\"a\": [null]}]\n", "-1.5e-3"}) {
        EXPECT_TRUE(parse(text).ok()) << text;
    }
}

TEST(JsonParse, RefusesAnythingButExactlyOneValue) {
    // The rows with a NUL use the s suffix: without it the string would end at the NUL, and "{}\0"
    // would be tested as the valid text "{}".
    const std::vector<std::string> bad = {
        "",                // nothing
        " \n\t",           // only whitespace
        "\xEF\xBB\xBF{}",  // byte-order mark
        "{} x",            // trailing text
        "{}{}",            // a second value
        "1 2",             // a second value
        "{}\f",            // form feed is no JSON whitespace
        "\v{}",            // nor vertical tab
        "\xC2\xA0{}",      // nor no-break space
        "{}\0"s,           // NUL bytes
        "[1\0]"s,          //
        "\"a\0\""s,        //
        "[1,]",            // trailing comma
        "{\"a\":1,}",      //
        "{'a':1}",         // single quotes
        "/*c*/{}",         // comments
        "{}//c",           //
        "NaN",             // not JSON numbers
        "01",              //
        "1.",              //
        "+1",              //
        ".5",              //
        "1e400",           // out of range
        "\"a\x01\"",       // raw control character in a string
        "\"\\ud800\"",     // lone surrogate
        "\"\xff\"",        // invalid UTF-8
        "{\"a\" 1}",       // missing colon
        "[",               // unterminated
        "\"abc",           //
        "tru",             //
    };
    for (const auto& text : bad) {
        auto v = parse(text);
        EXPECT_FALSE(v.ok()) << "accepted: " << text;
        if (!v.ok()) {
            // A refusal must also say why, though the wording is left open here.
            EXPECT_FALSE(v.error().empty());
        }
    }
}

TEST(JsonParse, RefusesDeepNestingInsteadOfOverflowingTheStack) {
    // The limit is exactly 128 open brackets: 128 levels pass and 129 fail, although both texts
    // are well formed.
    EXPECT_TRUE(parse(std::string(128, '[') + std::string(128, ']')).ok());
    EXPECT_FALSE(parse(std::string(129, '[') + std::string(129, ']')).ok());
    // A million brackets must come back as an ordinary error. A parser that recursed without a
    // limit would crash here before it noticed that none of them is closed.
    EXPECT_FALSE(parse(std::string(1000000, '[')).ok());
}

TEST(JsonParse, ABudgetOfValuesCountsEveryValueOnce) {
    // Containers count as well as what they hold, but keys do not. The fourth text has the outer
    // object, the array, 1, the inner object, null and "x", which makes 6.
    struct Case {
        std::string text;
        size_t values;  // how many the text holds
    } cases[] = {
        {"0", 1},        {"[]", 1}, {"[0,0,0]", 4}, {R"({"a":[1,{"b":null}],"c":"x"})", 6},
        {"[[[[]]]]", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(platform::json::parse(c.text, c.values).ok());
        // One less than needed must fail, so together with the line above it the budget is shown
        // to be exact.
        auto over = platform::json::parse(c.text, c.values - 1);
        ASSERT_FALSE(over.ok());
        EXPECT_EQ(over.error(), "too many values");
    }
    // A long array of the smallest values stops at the budget instead of being built whole.
    std::string zeros = "[0";
    // The text ends up with a million zeros, which with the array itself makes 1,000,001 values.
    for (int i = 1; i < 1000000; ++i) zeros += ",0";
    zeros += "]";
    EXPECT_FALSE(platform::json::parse(zeros, 1000).ok());
    // Without a budget argument the same text is accepted, so the refusal above comes from the
    // budget and not from the length.
    EXPECT_TRUE(platform::json::parse(zeros).ok());
}

// ---- the value kept ----

TEST(JsonParse, TellsIntegersFromFloats) {
    struct Case {
        std::string text;
        Value::Kind kind;
    };
    // Whole numbers without a sign are UInt, negative ones Int, and whatever fits neither 64-bit
    // type falls back to Float. A fraction or an exponent makes a Float even when the value is
    // whole, as in 1.0 and 1e2.
    const Case cases[] = {
        {"5", Value::Kind::UInt},
        {"0", Value::Kind::UInt},
        {"18446744073709551615", Value::Kind::UInt},
        {"18446744073709551616", Value::Kind::Float},  // too large for 64 bits
        {"-3", Value::Kind::Int},
        {"-9223372036854775808", Value::Kind::Int},
        {"-9223372036854775809", Value::Kind::Float},
        {"-0", Value::Kind::Float},  // no negative integer
        {"1.0", Value::Kind::Float},
        {"1e2", Value::Kind::Float},
        {"1E-2", Value::Kind::Float},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.text).kind, c.kind) << c.text;
    // The two extremes are compared as exact integers, since a detour through a double would round
    // them.
    EXPECT_EQ(parsed("18446744073709551615").u, UINT64_MAX);
    EXPECT_EQ(parsed("-9223372036854775808").i, INT64_MIN);
    // An ordinary comparison cannot tell -0.0 from 0.0, so the sign bit is checked.
    EXPECT_TRUE(std::signbit(parsed("-0").f));
}

TEST(JsonParse, KeepsMembersInOrderWithDuplicatesAndUnescapedKeys) {
    Value v = parsed(R"({"b":1,"a":{"x":[true,"s"]},"b":2,"p\u0074t\"":null})");
    ASSERT_TRUE(v.is_object());
    // Both "b" members are kept, which is what lets read_record report a duplicate field later.
    ASSERT_EQ(v.obj.size(), 4u);
    EXPECT_EQ(v.obj[0].first, "b");
    EXPECT_EQ(v.obj[1].first, "a");
    EXPECT_EQ(v.obj[2].first, "b");
    EXPECT_EQ(v.obj[3].first, "ptt\"");
    EXPECT_EQ(v.find("b")->u, 1u);  // the first of the two
    EXPECT_EQ(v.find("missing"), nullptr);
    const Value* x = v.find("a")->find("x");
    // find gives null for a missing key, so the pointer is tested before it is used.
    ASSERT_TRUE(x && x->is_array());
    EXPECT_TRUE(x->arr[0].b);
    EXPECT_EQ(x->arr[1].s, "s");
    EXPECT_EQ(parsed(R"("\u00e9\ud83d\ude00\n")").s, "\xC3\xA9\xF0\x9F\x98\x80\n");
}

// ---- writing ----

TEST(JsonWrite, IsCompactAndKeepsOrderDuplicatesAndKinds) {
    // 2.0 keeps its ".0" in the output. Written as 2 it would be read back as an integer and
    // change its kind.
    EXPECT_EQ(write(parsed(" { \"b\" : [ 1 , -2 , 2.0 , 1.5 , true , null ] , \"a\" : { } , "
                           "\"b\" : \"x\\u0001\" } ")),
              R"({"b":[1,-2,2.0,1.5,true,null],"a":{},"b":"x\u0001"})");
    EXPECT_EQ(write(Value::integer(-7)), "-7");
    EXPECT_EQ(write(Value::integer(7)), "7");
    EXPECT_EQ(write(Value::array({})), "[]");
    // Numbers are checked by reading them back, which leaves the digits chosen open but requires
    // the same double.
    EXPECT_EQ(parsed(write(parsed("1e300"))).f, 1e300);
    EXPECT_EQ(parsed(write(parsed("0.1"))).f, 0.1);
}

// Values the program builds itself have no depth limit: a million levels would overflow any
// stack taken level by level, in writing, copying or freeing.
TEST(JsonWrite, WritesCopiesAndFreesValuesOfAnyDepth) {
    constexpr size_t depth = 1'000'000;
    // A default Value is null and ends up as the innermost one, which is where the "null" in the
    // expected text comes from.
    Value deep;
    std::vector<std::string_view> opens, closes;
    for (size_t d = 0; d < depth; ++d) {
        Value outer;
        // Levels alternate between array and object, so the walks have to handle both kinds at any
        // depth. The arrays hold a second element after the deep one, which the writer must return
        // to on its way out.
        if (d % 2 == 0) {
            outer.kind = Value::Kind::Array;
            // Moving hands over the tree built so far. Copying it at each level would make the
            // loop quadratic in the depth.
            outer.arr.push_back(std::move(deep));
            outer.arr.push_back(Value::integer(1));
            opens.push_back("[");
            closes.push_back(",1]");
        } else {
            outer.kind = Value::Kind::Object;
            outer.obj.emplace_back("k", std::move(deep));
            opens.push_back("{\"k\":");
            closes.push_back("}");
        }
        deep = std::move(outer);
    }
    std::string expected;
    // The value was built from the inside out, so the opening parts are read backwards and the
    // closing parts forwards. Two levels would give {"k":[null,1]}.
    for (auto it = opens.rbegin(); it != opens.rend(); ++it) expected += *it;
    expected += "null";
    for (std::string_view c : closes) expected += c;

    EXPECT_EQ(write(deep), expected);
    Value copy = deep;
    Value assigned;
    // Assignment is exercised apart from the copy constructor, because either could recurse on its
    // own.
    assigned = copy;
    // Frees the whole chain at once. The two copies are written afterwards, so anything they still
    // shared with the original would show up.
    deep = Value{};
    EXPECT_EQ(write(copy), expected);
    EXPECT_EQ(write(assigned), expected);
    // What the reader would refuse, the writer still writes whole.
    EXPECT_FALSE(parse(expected).ok());
}

TEST(JsonWrite, QuoteEscapesOnlyWhatJsonRequires) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"a\"b\\c/d", R"("a\"b\\c/d")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"\x01\x1b\x1f"s, R"("\u0001\u001b\u001f")"},
        {"\0"s, R"("\u0000")"},
        {"\x7f\xC3\xA9\xE2\x82\xAC", "\"\x7f\xC3\xA9\xE2\x82\xAC\""},  // DEL and UTF-8 as they are
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote(c.in), c.out);
        // Reading the quoted text back must give the input, so no escape may lose or change a
        // byte.
        EXPECT_EQ(parsed(quote(c.in)).s, c.in);
    }
}

// ---- messages ----

TEST(JsonMessages, NameWhatWasFound) {
    struct Case {
        std::string text, found;
    };
    const Case cases[] = {
        {"5", "integer `5`"},
        {"-3", "integer `-3`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"1.5", "floating point `1.5`"},
        {"2.0", "floating point `2.0`"},
        {"-0", "floating point `-0.0`"},
        {"1e3", "floating point `1000.0`"},
        {"1.25e-7", "floating point `0.000000125`"},
        {"1e21", "floating point `1000000000000000000000.0`"},
        {"0.1", "floating point `0.1`"},
        {"18446744073709551616", "floating point `18446744073709552000.0`"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"null", "unit value"},
        {"[1]", "sequence"},
        {"{}", "map"},
        {R"("abc")", R"(string "abc")"},
        {R"("")", R"(string "")"},
        {R"("q\"b\\n\nr\rt\t")", R"(string "q\"b\\n\nr\rt\t")"},
        {R"("\u001b\u0000\u007f\u0085'")", R"(string "\u{1b}\0\u{7f}\u{85}'")"},
        {"\"\xC3\xA9\xF0\x9F\x98\x80\"", "string \"\xC3\xA9\xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases) EXPECT_EQ(unexpected(parsed(c.text)), c.found) << c.text;
}

TEST(JsonMessages, HaveTheReadersWording) {
    // A wrong type means the kind of value is not accepted at all; a wrong value means the kind
    // fits but the number does not.
    EXPECT_EQ(invalid_type(parsed("1"), "a boolean"),
              "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(invalid_value(parsed("-1"), "u32"), "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(duplicate_field("pttKey"), "duplicate field `pttKey`");
    EXPECT_EQ(missing_field("tag"), "missing field `tag`");
    EXPECT_EQ(invalid_length(3, "fewer elements in array"),
              "invalid length 3, expected fewer elements in array");
}

// ---- typed reads ----

// The value read, or "error: " and the message.
template <class T, class Show>
std::string outcome(const Result<T>& r, Show show) {
    // Turns success and failure into one string, so that a table can hold either. The show
    // function is called only for a result that holds a value.
    return r.ok() ? show(*r) : "error: " + r.error();
}

TEST(JsonRead, TypedValues) {
    struct Case {
        // Every text is read in all four ways, so each row also shows what the other three readers
        // say about it.
        std::string text, as_bool, as_string, as_list, as_u32;
    };
    auto show_bool = [](bool b) { return std::string(b ? "true" : "false"); };
    // The "=" in front tells a string that was read from an error message, even if the string is
    // empty.
    auto show_string = [](const std::string& s) { return "=" + s; };
    auto show_list = [](const std::vector<std::string>& l) {
        std::string out = "[";
        for (const auto& s : l) out += s + ";";
        return out + "]";
    };
    auto show_u32 = [](uint32_t n) { return std::to_string(n); };
    // For u32, 4294967295 is the largest that fits. 4294967296 and -1 are integers out of range
    // and give "invalid value", while 1e1 is refused by type because it was parsed as a Float,
    // although it equals 10. A bad list element is reported itself: ["a",1] complains about the 1,
    // not the sequence.
    const Case cases[] = {
        {"true", "true", "error: invalid type: boolean `true`, expected a string",
         "error: invalid type: boolean `true`, expected a sequence",
         "error: invalid type: boolean `true`, expected u32"},
        {R"("x")", R"(error: invalid type: string "x", expected a boolean)", "=x",
         R"(error: invalid type: string "x", expected a sequence)",
         R"(error: invalid type: string "x", expected u32)"},
        {R"(["a","b"])", "error: invalid type: sequence, expected a boolean",
         "error: invalid type: sequence, expected a string", "[a;b;]",
         "error: invalid type: sequence, expected u32"},
        {R"(["a",1])", "error: invalid type: sequence, expected a boolean",
         "error: invalid type: sequence, expected a string",
         "error: invalid type: integer `1`, expected a string",
         "error: invalid type: sequence, expected u32"},
        {"null", "error: invalid type: unit value, expected a boolean",
         "error: invalid type: unit value, expected a string",
         "error: invalid type: unit value, expected a sequence",
         "error: invalid type: unit value, expected u32"},
        {"{}", "error: invalid type: map, expected a boolean",
         "error: invalid type: map, expected a string",
         "error: invalid type: map, expected a sequence", "error: invalid type: map, expected u32"},
        {"4294967295", "error: invalid type: integer `4294967295`, expected a boolean",
         "error: invalid type: integer `4294967295`, expected a string",
         "error: invalid type: integer `4294967295`, expected a sequence", "4294967295"},
        {"4294967296", "error: invalid type: integer `4294967296`, expected a boolean",
         "error: invalid type: integer `4294967296`, expected a string",
         "error: invalid type: integer `4294967296`, expected a sequence",
         "error: invalid value: integer `4294967296`, expected u32"},
        {"-1", "error: invalid type: integer `-1`, expected a boolean",
         "error: invalid type: integer `-1`, expected a string",
         "error: invalid type: integer `-1`, expected a sequence",
         "error: invalid value: integer `-1`, expected u32"},
        {"2.5", "error: invalid type: floating point `2.5`, expected a boolean",
         "error: invalid type: floating point `2.5`, expected a string",
         "error: invalid type: floating point `2.5`, expected a sequence",
         "error: invalid type: floating point `2.5`, expected u32"},
        {"1e1", "error: invalid type: floating point `10.0`, expected a boolean",
         "error: invalid type: floating point `10.0`, expected a string",
         "error: invalid type: floating point `10.0`, expected a sequence",
         "error: invalid type: floating point `10.0`, expected u32"},
    };
    for (const auto& c : cases) {
        Value v = parsed(c.text);
        EXPECT_EQ(outcome(as_bool(v), show_bool), c.as_bool) << c.text;
        EXPECT_EQ(outcome(as_string(v), show_string), c.as_string) << c.text;
        EXPECT_EQ(outcome(as_string_list(v), show_list), c.as_list) << c.text;
        EXPECT_EQ(outcome(as_u32(v), show_u32), c.as_u32) << c.text;
    }
}

// ---- records ----

// A partial update: every field may be left out of an object, but an array must hold all.
struct Update {
    std::optional<bool> closeToTray;
    std::optional<bool> autostart;
};

// The order of the members is also their order in the array form, so swapping them would change
// what [true,null] means. The text "struct SetArgs" goes into error messages as it stands.
const Record<Update> update_record{
    "struct SetArgs",
    {member("closeToTray", &Update::closeToTray), member("autostart", &Update::autostart)},
    ShortArray::Refused,
};

std::string show(const Update& u) {
    // An empty optional prints as "-", so a field that was not set can be told from one set to
    // false.
    auto one = [](const std::optional<bool>& b) { return b ? (*b ? "true" : "false") : "-"; };
    return std::string(one(u.closeToTray)) + "," + one(u.autostart);
}

// Three required fields, then optional ones with defaults.
struct Card {
    std::string tag, title, body;
    std::string avatar;
    uint32_t ttl = 0;
};

// The third argument marks a field that must be present. ShortArray::Defaults lets an array stop
// early, but only after the required fields, which is why those come first in the list.
const Record<Card> card_record{
    "struct Card",
    {
        member("tag", &Card::tag, true),
        member("title", &Card::title, true),
        member("body", &Card::body, true),
        member("avatar", &Card::avatar),
        member("ttl", &Card::ttl),
    },
    ShortArray::Defaults,
};

std::string show(const Card& c) {
    return c.tag + "|" + c.title + "|" + c.body + "|" + c.avatar + "|" + std::to_string(c.ttl);
}

struct RecordCase {
    std::string text, outcome;
};

// Works for both records, since the overload of show is picked by T. Values and errors are
// compared as one string, as in the table of typed reads.
template <class T>
void check_record(const Record<T>& record, const std::vector<RecordCase>& cases) {
    for (const auto& c : cases) {
        auto r = read_record(parsed(c.text), record);
        EXPECT_EQ(r.ok() ? show(*r) : "error: " + r.error(), c.outcome) << c.text;
    }
}

TEST(JsonRecord, ObjectForm) {
    // A null leaves an optional field unset, yet it still counts as an occurrence, so null
    // followed by true is a duplicate. Unknown keys are skipped whatever they hold, including a
    // nested "closeToTray" of the wrong type.
    check_record(
        update_record,
        {
            {"{}", "-,-"},
            {R"({"closeToTray":null,"autostart":null})", "-,-"},
            {R"({"closeToTray":false,"other":[1,{"x":null}],"more":{"closeToTray":1}})", "false,-"},
            {R"({"autostart":true,"closeToTray":false})", "false,true"},
            {R"({"CloseToTray":true,"closetotray":true})", "-,-"},  // keys are case-sensitive
            {R"({"close\u0054oTray":true})", "true,-"},             // compared after unescaping
            {R"({"closeToTray":true,"closeToTray":true})", "error: duplicate field `closeToTray`"},
            {R"({"closeToTray":null,"closeToTray":true})", "error: duplicate field `closeToTray`"},
            {R"({"autostart":true,"autostart":1})", "error: duplicate field `autostart`"},
            {R"({"autostart":1,"autostart":true})",  // the first fault in document order
             "error: invalid type: integer `1`, expected a boolean"},
            {R"({"autostart":"yes"})", R"(error: invalid type: string "yes", expected a boolean)"},
            {R"({"autostart":{}})", "error: invalid type: map, expected a boolean"},
        });
    // Missing fields are looked for after the members present have been read: {"tag":1} reports
    // the bad type, not the missing title. Of several missing ones the first in the record's order
    // is named. ttl is a plain number, not an optional, so null is an error for it.
    check_record(
        card_record,
        {
            {R"({"tag":"t","title":"T","body":"B"})", "t|T|B||0"},
            {R"({"ttl":9,"body":"B","x":[],"avatar":"a","title":"T","tag":"t"})", "t|T|B|a|9"},
            {R"({"tag":"","title":"","body":""})", "||||0"},
            {R"({"tag":"t","title":"T"})", "error: missing field `body`"},
            {R"({})", "error: missing field `tag`"},
            {R"({"tag":1})", "error: invalid type: integer `1`, expected a string"},
            {R"({"tag":"t","title":"T","body":"B","ttl":-1})",
             "error: invalid value: integer `-1`, expected u32"},
            {R"({"tag":"t","title":"T","body":"B","ttl":2.5})",
             "error: invalid type: floating point `2.5`, expected u32"},
            {R"({"tag":"t","title":"T","body":"B","ttl":4294967296})",
             "error: invalid value: integer `4294967296`, expected u32"},
            {R"({"tag":"t","title":"T","body":"B","ttl":null})",
             "error: invalid type: unit value, expected u32"},
        });
}

TEST(JsonRecord, ArrayForm) {
    // An array must have exactly two elements here, and null fills a place without setting it. In
    // [true,1,false] the bad element is reported before the extra one.
    check_record(
        update_record,
        {
            {"[true,null]", "true,-"},
            {"[null,false]", "-,false"},
            {"[]", "error: invalid length 0, expected struct SetArgs with 2 elements"},
            {"[true]", "error: invalid length 1, expected struct SetArgs with 2 elements"},
            {"[true,null,false]", "error: invalid length 3, expected fewer elements in array"},
            {"[true,1,false]", "error: invalid type: integer `1`, expected a boolean"},
        });
    // Between three and five elements are accepted, and the places not given keep their defaults.
    // Two are too few because body is required, and the message then names the full count of 5,
    // not the minimum of 3.
    check_record(
        card_record,
        {
            {R"(["t","T","B"])", "t|T|B||0"},
            {R"(["t","T","B","a"])", "t|T|B|a|0"},
            {R"(["t","T","B","a",7])", "t|T|B|a|7"},
            {R"(["t","T"])", "error: invalid length 2, expected struct Card with 5 elements"},
            {R"([])", "error: invalid length 0, expected struct Card with 5 elements"},
            {R"(["t","T","B","a",7,null])",
             "error: invalid length 6, expected fewer elements in array"},
            {R"(["t","T","B",1])", "error: invalid type: integer `1`, expected a string"},
        });
}

TEST(JsonRecord, AnyOtherValueIsRefusedByName) {
    // Only objects and arrays can be read as a record. Even null is refused, although every field
    // of this one may be left out.
    check_record(update_record,
                 {
                     {"null", "error: invalid type: unit value, expected struct SetArgs"},
                     {"true", "error: invalid type: boolean `true`, expected struct SetArgs"},
                     {"5", "error: invalid type: integer `5`, expected struct SetArgs"},
                     {R"("x")", R"(error: invalid type: string "x", expected struct SetArgs)"},
                 });
}

TEST(JsonRecord, OneElementRecordSaysElement) {
    struct One {
        bool on = false;
    };
    const Record<One> one{"struct One", {member("on", &One::on)}, ShortArray::Refused};
    auto r = read_record(parsed("[]"), one);
    ASSERT_FALSE(r.ok());
    // The count decides between "element" and "elements", which the records above, with 2 and 5
    // members, cannot show.
    EXPECT_EQ(r.error(), "invalid length 0, expected struct One with 1 element");
}

TEST(JsonRecord, FieldsLeftOutKeepTheDefaultsHandedIn) {
    // The third argument of read_record is the starting value. avatar is absent from the text and
    // stays "kept", while ttl is present and goes from 5 to 1.
    Card start;
    start.avatar = "kept";
    start.ttl = 5;
    auto r =
        read_record(parsed(R"({"tag":"t","title":"T","body":"B","ttl":1})"), card_record, start);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(show(*r), "t|T|B|kept|1");
}

}  // namespace
}  // namespace platform::json
