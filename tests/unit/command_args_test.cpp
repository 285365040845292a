/*
 * Checks the readers that take one argument by key out of a command call's payload, as a boolean,
 * a string, a list of strings or a record. The tests build a body from JSON text or raw bytes and
 * mostly pass it through read_as, which picks the reader by Kind and turns either outcome into one
 * string, so that a table row needs a single comparison. The expected errors share a frame naming
 * key and command, followed by the reason: a missing key, a bytes payload or a value of the wrong
 * shape. The last test reads from a whole Invoke instead, which supplies the command's name
 * itself.
 */
#include "platform/webview/command_args.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

InvokeBody body_of(std::string_view json_text) {
    auto v = json::parse(json_text);
    // A failed parse is recorded without stopping, as gtest's ASSERT macros cannot be used in a
    // function that returns a value; the body then keeps its default JSON.
    EXPECT_TRUE(v.ok()) << json_text;
    InvokeBody body;
    if (v.ok()) body.json = *v;
    return body;
}

InvokeBody raw_body() {
    InvokeBody body;
    body.raw = true;
    body.bytes = "\x01\x02";
    return body;
}

// Two optional flags, read from an object or from an array of exactly two.
struct Flags {
    // Empty when the member is absent or null, which keeps "not given" apart from false.
    std::optional<bool> closeToTray;
    std::optional<bool> autostart;
};

// The name goes into the error texts, and the order of members is the order of array elements:
// `[true,null]` sets closeToTray and leaves autostart empty. With Refused, `[true]` is an error of
// length 1.
const json::Record<Flags> flags_record{
    "struct SetArgs",
    {json::member("closeToTray", &Flags::closeToTray),
     json::member("autostart", &Flags::autostart)},
    json::ShortArray::Refused,
};

// How each reader answers: the value shown as text, or "error: " and the message.
enum class Kind { Bool, String, List, Record };

std::string read_as(Kind kind, const InvokeBody& body, std::string_view cmd, std::string_view key) {
    // `show` runs only on success, so a failed result is not dereferenced.
    auto shown = [](const auto& r, auto show) { return r.ok() ? show(*r) : "error: " + r.error(); };
    switch (kind) {
        case Kind::Bool:
            return shown(arg_bool(body, cmd, key),
                         [](bool b) { return std::string(b ? "true" : "false"); });
        case Kind::String:
            // The `=` keeps a string value from looking like an error, even one whose text starts
            // with `error: `.
            return shown(arg_string(body, cmd, key), [](const std::string& s) { return "=" + s; });
        case Kind::List:
            return shown(arg_string_list(body, cmd, key), [](const std::vector<std::string>& l) {
                std::string out = "[";
                // A semicolon after each item tells an empty list, `[]`, from a list of one empty
                // string, `[;]`.
                for (const auto& s : l) out += s + ";";
                return out + "]";
            });
        case Kind::Record:
            return shown(arg_record(body, cmd, key, flags_record), [](const Flags& f) {
                auto one = [](const std::optional<bool>& b) {
                    return b ? (*b ? "true" : "false") : "-";
                };
                // One side must be a std::string, since two plain character pointers cannot be
                // joined with +.
                return std::string(one(f.closeToTray)) + "," + one(f.autostart);
            });
    }
    return "";
}

TEST(CommandArgs, ReadsEachKindByKey) {
    InvokeBody body = body_of(
        R"({"on":true,"title":"T \"q\"","ids":["a","b"],"args":{"closeToTray":false},"x":1})");
    EXPECT_EQ(read_as(Kind::Bool, body, "set_in_call", "on"), "true");
    EXPECT_EQ(read_as(Kind::String, body, "notify", "title"), "=T \"q\"");
    EXPECT_EQ(read_as(Kind::List, body, "capture_thumbs", "ids"), "[a;b;]");
    EXPECT_EQ(read_as(Kind::Record, body, "desktop_set", "args"), "false,-");
    EXPECT_EQ(read_as(Kind::List, body_of(R"({"ids":[]})"), "capture_thumbs", "ids"), "[]");
}

TEST(CommandArgs, MissingKeyAndBytesPayload) {
    struct Case {
        InvokeBody body;
        std::string cmd, key, message;
    };
    const Case cases[] = {
        {body_of(R"({"title":"T"})"), "notify", "body",
         "invalid args `body` for command `notify`: command notify missing required key body"},
        {body_of("{}"), "set_ptt", "enabled",
         "invalid args `enabled` for command `set_ptt`: command set_ptt missing required key "
         "enabled"},
        {body_of(R"({"Body":"B"})"), "notify", "body",  // keys are exact
         "invalid args `body` for command `notify`: command notify missing required key body"},
        // a payload that is no object has no keys
        {body_of(R"([true])"), "toast_hover", "on",
         "invalid args `on` for command `toast_hover`: command toast_hover missing required key "
         "on"},
        {body_of("null"), "toast_hover", "on",
         "invalid args `on` for command `toast_hover`: command toast_hover missing required key "
         "on"},
        {raw_body(), "toast_click", "tag",
         "invalid args `tag` for command `toast_click`: command toast_click expected a value for "
         "key tag but the IPC call used a bytes payload"},
    };
    for (const auto& c : cases) {
        // All four readers must give the same text: a missing key or a bytes payload is reported
        // before the wanted type matters.
        for (Kind kind : {Kind::Bool, Kind::String, Kind::List, Kind::Record}) {
            EXPECT_EQ(read_as(kind, c.body, c.cmd, c.key), "error: " + c.message);
        }
    }
}

TEST(CommandArgs, WrongTypeCarriesTheReadersMessage) {
    struct Case {
        Kind kind;
        std::string value, message;
    };
    const Case cases[] = {
        {Kind::Bool, "1", "invalid type: integer `1`, expected a boolean"},
        {Kind::Bool, "1.0", "invalid type: floating point `1.0`, expected a boolean"},
        {Kind::Bool, "null", "invalid type: unit value, expected a boolean"},
        {Kind::Bool, R"("true")", R"(invalid type: string "true", expected a boolean)"},
        {Kind::String, "true", "invalid type: boolean `true`, expected a string"},
        {Kind::String, "-3", "invalid type: integer `-3`, expected a string"},
        {Kind::String, "[]", "invalid type: sequence, expected a string"},
        {Kind::String, "{}", "invalid type: map, expected a string"},
        {Kind::List, R"("a")", R"(invalid type: string "a", expected a sequence)"},
        {Kind::List, "{}", "invalid type: map, expected a sequence"},
        {Kind::List, R"(["a",2])", "invalid type: integer `2`, expected a string"},
        {Kind::List, R"(["a",null])", "invalid type: unit value, expected a string"},
        {Kind::Record, R"("x")", R"(invalid type: string "x", expected struct SetArgs)"},
        {Kind::Record, "null", "invalid type: unit value, expected struct SetArgs"},
        {Kind::Record, "[true]", "invalid length 1, expected struct SetArgs with 2 elements"},
        {Kind::Record, "[true,null,true]", "invalid length 3, expected fewer elements in array"},
        {Kind::Record, R"({"closeToTray":true,"closeToTray":false})",
         "duplicate field `closeToTray`"},
        {Kind::Record, R"({"autostart":"on"})", R"(invalid type: string "on", expected a boolean)"},
    };
    for (const auto& c : cases) {
        // The value is set into an object under `k`, so `1.0` becomes `{"k":1.0}`. Its spelling
        // matters to the message: `1` is reported as an integer and `1.0` as floating point.
        InvokeBody body = body_of(R"({"k":)" + c.value + "}");
        EXPECT_EQ(read_as(c.kind, body, "cmd_x", "k"),
                  "error: invalid args `k` for command `cmd_x`: " + c.message)
            << c.value;
    }
}

TEST(CommandArgs, KeyGivenTwiceTakesTheLastValue) {
    // The first value would fail as a boolean, so the result shows that it is passed over
    // unchecked. A record's field given twice is refused instead, as the table of wrong types has
    // it.
    InvokeBody body = body_of(R"({"on":1,"on":false})");
    EXPECT_EQ(read_as(Kind::Bool, body, "set_in_call", "on"), "false");
}

TEST(CommandArgs, ReadsFromTheCallBeingHandled) {
    Invoke call;
    call.command = "set_fullscreen";
    call.body = body_of(R"({"on":"yes"})");
    // This form takes the command's name for the message from the call, so the name must be set
    // before reading.
    auto on = arg_bool(call, "on");
    ASSERT_FALSE(on.ok());
    EXPECT_EQ(
        on.error(),
        R"(invalid args `on` for command `set_fullscreen`: invalid type: string "yes", expected a boolean)");

    call.command = "desktop_set";
    call.body = body_of(R"({"args":[true,null]})");
    auto args = arg_record(call, "args", flags_record);
    ASSERT_TRUE(args.ok()) << args.error();
    EXPECT_EQ(args->closeToTray, true);
    EXPECT_EQ(args->autostart, std::nullopt);
}

}  // namespace
}  // namespace platform
