// Reading a command call's text: its parts, its limits, and raw bytes as base64.
#include "platform/webview/call_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

using platform::check_envelope;
using platform::decode_base64;
using platform::envelope_count;
using platform::max_call_size;
using platform::max_call_values;
using platform::read_call;
using platform::read_relayed_call;

namespace {

// A call whose text is exactly `size` bytes long, padded inside a string argument.
std::string call_of_size(size_t size) {
    // The fixed parts take 44 and 3 bytes, so a size of 50 yields three padding letters. A size
    // below 47 would wrap the unsigned subtraction and ask for a huge string.
    const std::string head = R"({"id":7,"cmd":"desktop_info","args":{"pad":")";
    const std::string tail = R"("}})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(CallText, ReadsItsParts) {
    auto args = read_call(R"({"id":3,"cmd":"desktop_set","args":{"a":1,"a":2}})");
    ASSERT_TRUE(args.ok()) << args.error();
    EXPECT_EQ(args->id, 3u);
    EXPECT_EQ(args->command, "desktop_set");
    EXPECT_FALSE(args->body.raw);
    ASSERT_EQ(args->body.json.obj.size(), 2u) << "duplicate keys reach the command's reader";

    // Absent arguments read as an empty object, so a command looking up a key finds it missing
    // instead of meeting a null.
    auto none = read_call(R"({"id":4,"cmd":"x"})");
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->body.json.is_object());
    EXPECT_TRUE(none->body.json.obj.empty());

    auto raw = read_call(R"({"id":5,"cmd":"x","raw":"AAH/"})");
    ASSERT_TRUE(raw.ok()) << raw.error();
    EXPECT_TRUE(raw->body.raw);
    // The length is given because the first byte is zero: a string built from the literal alone
    // would end there. `AAH/` is the sextets 0, 0, 7 and 63, which join into 00 01 ff.
    EXPECT_EQ(raw->body.bytes, std::string("\x00\x01\xff", 3));
}

TEST(CallText, RefusesWhatIsNoCall) {
    struct Case {
        const char* text;
        // Null means that only the message's common prefix is compared, as for the text with
        // something after its closing brace.
        const char* error;
    } cases[] = {
        {"[1]", "invalid command call: not an object"},
        {R"({"cmd":"x"})", "invalid command call: no id"},
        {R"({"id":-1,"cmd":"x"})", "invalid command call: no id"},
        {R"({"id":1.5,"cmd":"x"})", "invalid command call: no id"},
        {R"({"id":1,"cmd":5})", "invalid command call: no command name"},
        // Raw bytes travel as base64 text only, never as one number each.
        {R"({"id":1,"cmd":"x","raw":[0,0,0]})", "invalid command call: raw bytes are not base64"},
        {R"({"id":1,"cmd":"x","raw":"AAA"})", "invalid command call: raw bytes are not base64"},
        {R"({"id":1,"cmd":"x"} x)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = read_call(c.text);
        ASSERT_FALSE(r.ok());
        if (c.error)
            EXPECT_EQ(r.error(), c.error);
        else
            EXPECT_TRUE(r.error().starts_with("invalid command call: ")) << r.error();
    }
}

TEST(CallText, SizeLimitHoldsToTheByte) {
    EXPECT_TRUE(read_call(call_of_size(max_call_size)).ok());
    auto over = read_call(call_of_size(max_call_size + 1));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "command call of " + std::to_string(max_call_size + 1) +
                                " bytes is larger than the limit of " +
                                std::to_string(max_call_size) + " bytes");
}

TEST(CallText, ArgumentsHoldABoundedNumberOfValues) {
    // An array of n zeros is n + 1 values; the arguments' object one more.
    auto call_with_zeros = [](size_t n) {
        std::string text = R"({"id":1,"cmd":"x","args":{"v":[)";
        for (size_t i = 0; i < n; ++i) text += i ? ",0" : "0";
        return text + "]}}";
    };
    // With the array and the arguments' object added, max_call_values - 2 zeros make exactly
    // max_call_values, the largest count accepted. That this passes also shows that the call's id
    // and name are left out of the count.
    EXPECT_TRUE(read_call(call_with_zeros(max_call_values - 2)).ok());
    for (size_t n : {max_call_values - 1, max_call_values * 4}) {
        SCOPED_TRACE(n);
        auto over = read_call(call_with_zeros(n));
        ASSERT_FALSE(over.ok());
        EXPECT_EQ(over.error(), "invalid command call: too many values");
    }
}

TEST(CallText, EnvelopeCountsAreSafeWholeNumbers) {
    struct Case {
        double number;
        // Empty where the number must be refused. The top is 2^53 - 1, the last whole number a
        // double holds without a neighbour rounding onto it: 2^53 + 1 already becomes 2^53.
        // Negative zero equals zero and counts as 0.
        std::optional<uint64_t> count;
    } cases[] = {
        {0, 0},
        {-0.0, 0},
        {42, 42},
        {9007199254740991.0, 9007199254740991u},
        {9007199254740992.0, std::nullopt},
        {-1, std::nullopt},
        {0.5, std::nullopt},
        {1e300, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(envelope_count(c.number), c.count);
    }
}

TEST(CallText, RelayedCallMatchesItsEnvelope) {
    const std::string text = R"({"id":8,"cmd":"desktop_info","args":{"on":true}})";
    auto read = read_relayed_call({8, "desktop_info", text.size()}, text);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->command, "desktop_info");
    ASSERT_NE(read->body.json.find("on"), nullptr);

    const std::string twice = "invalid command call: its id or name is written twice";
    struct Case {
        const char* what;
        uint64_t id;
        const char* command;
        // Held against max_call_size, not against the text: the first row says 20 for a text of 48
        // bytes and still fails on its id.
        uint64_t size;
        const char* text;
        std::string error;
    } cases[] = {
        {"another id", 9, "desktop_info", 20, text.c_str(), twice},
        {"another command", 8, "desktop_set", 20, text.c_str(), twice},
        // The page's script reads the last of duplicate members, this reader the first.
        {"a command written twice", 1, "plugin:updater|install", 20,
         R"({"id":1,"cmd":"desktop_info","cmd":"plugin:updater|install"})", twice},
        {"an id written twice", 2, "x", 20, R"({"id":1,"cmd":"x","id":2})", twice},
        {"too long by the relay's count", 8, "desktop_info", max_call_size + 1, text.c_str(),
         platform::call_too_large(max_call_size + 1)},
        {"no call", 8, "desktop_info", 3, "[8]", "invalid command call: not an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // For the command written twice, the envelope carries the last name,
        // `plugin:updater|install`, while the text reads as `desktop_info`. The two differ, so the
        // call is refused instead of going on under either name.
        auto r = read_relayed_call({c.id, c.command, c.size}, c.text);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
        // The envelope check is given no text, so mismatched ids and names pass it and only the
        // row one byte above the limit fails. It can therefore turn away an oversized call without
        // the text at hand.
        EXPECT_EQ(check_envelope({c.id, c.command, c.size}).ok(), c.size <= max_call_size);
    }
}

TEST(CallText, Base64IsReadStrictly) {
    struct Case {
        const char* text;
        const char* bytes;  // null: refused
        size_t size;
    } cases[] = {
        {"", "", 0},
        {"AA==", "\x00", 1},
        {"AAE=", "\x00\x01", 2},
        {"/+8A", "\xff\xef\x00", 3},
        {"aGVsbG8=", "hello", 5},
        {"AB==", nullptr, 0},  // bits left over
        {"A===", nullptr, 0},
        {"AA=A", nullptr, 0},
        {"AA", nullptr, 0},
        {"AA-_", nullptr, 0},  // the URL alphabet is not this one
        {"AA A", nullptr, 0},
    };
    // Four characters carry 24 bits. In `/+8A` the values 63, 62, 60 and 0 give ff ef 00. In
    // `AB==` the byte uses the first 8 of 12 bits and the other four are 0001; they must be zero,
    // as in `AA==`.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = decode_base64(c.text);
        if (!c.bytes) {
            EXPECT_FALSE(r.ok());
            // Leaves before a null pointer would be made into a string below. An empty text is a
            // different case: it decodes to no bytes and succeeds.
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, std::string(c.bytes, c.size));
    }
}

}  // namespace
