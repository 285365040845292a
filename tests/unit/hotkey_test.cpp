// Shortcut texts: modifier names, key names and aliases, and every message of the parser.
#include "platform/util/hotkey.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using platform::parse_hotkey;

// Takes only the part that failed, already trimmed when the text has a "+", while the two helpers
// below take the whole text.
std::string unrecognized(const std::string& key) {
    return "Couldn't recognize \"" + key +
           "\" as a valid key for hotkey, please report the key if it should be one";
}
// The text is quoted as it was written: "Shift+ +KeyA" keeps its blank, although that blank is
// what counts as the empty part.
std::string empty_token(const std::string& text) {
    return "Found empty token while parsing hotkey: " + text;
}
// One message serves two failures: a part that follows the main key, as in "KeyA+Shift", and
// modifiers with no main key, as in "Shift+Alt".
std::string invalid_format(const std::string& text) {
    return "Invalid hotkey format: \"" + text +
           "\", an hotkey should have the modifiers first and only one main key, for example: "
           "\"Shift + Alt + K\"";
}

// A row fills either parsed or error. An empty parsed picks the failure branch, so a new row that
// should succeed must give its full name.
struct Case {
    std::string text;
    std::string parsed;  // the shortcut's name, empty when it must fail
    std::string error;
};

TEST(Hotkey, ParsesByTheRules) {
    // The name lists modifiers in a fixed order, Control, Alt, Shift, Super, each once: "Shift +
    // Alt + K" becomes "Alt+Shift+KeyK". A text without "+" is looked up as a key, so a lone "Alt"
    // is unrecognized, while "Shift+Alt" is split and fails for want of a main key. Parts are
    // judged from the left, so "Shift+Bogus+Alt" reports Bogus. An empty part after the main key
    // is still reported as empty: "KeyA+" does not give the format message.
    const Case cases[] = {
        // Codes, in any case.
        {"Backquote", "Backquote", ""},
        {"keyv", "KeyV", ""},
        {"KEYV", "KeyV", ""},
        {"F24", "F24", ""},
        {"MediaPlay", "MediaPlay", ""},
        {"NumpadEnter", "NumpadEnter", ""},
        // Aliases.
        {"`", "Backquote", ""},
        {"\\", "Backslash", ""},
        {"[", "BracketLeft", ""},
        {"]", "BracketRight", ""},
        {",", "Comma", ""},
        {"=", "Equal", ""},
        {"-", "Minus", ""},
        {".", "Period", ""},
        {"'", "Quote", ""},
        {";", "Semicolon", ""},
        {"/", "Slash", ""},
        {"7", "Digit7", ""},
        {"k", "KeyK", ""},
        {"Z", "KeyZ", ""},
        {"up", "ArrowUp", ""},
        {"Down", "ArrowDown", ""},
        {"LEFT", "ArrowLeft", ""},
        {"right", "ArrowRight", ""},
        {"num0", "Numpad0", ""},
        {"NUM9", "Numpad9", ""},
        {"numadd", "NumpadAdd", ""},
        {"NumPlus", "NumpadAdd", ""},
        {"numpadplus", "NumpadAdd", ""},
        {"NumDecimal", "NumpadDecimal", ""},
        {"NumDivide", "NumpadDivide", ""},
        {"NumEqual", "NumpadEqual", ""},
        {"NumMultiply", "NumpadMultiply", ""},
        {"NumSubtract", "NumpadSubtract", ""},
        {"esc", "Escape", ""},
        {"PauseBreak", "Pause", ""},
        {"VolumeUp", "AudioVolumeUp", ""},
        {"volumedown", "AudioVolumeDown", ""},
        {"VolumeMute", "AudioVolumeMute", ""},
        {"MediaTrackPrev", "MediaTrackPrevious", ""},
        // Modifier names and their aliases, in any case, with or without blanks around "+".
        {"Shift + Alt + K", "Alt+Shift+KeyK", ""},
        {"ctrl+keyv", "Control+KeyV", ""},
        {"Control+Option+Cmd+Shift+F1", "Control+Alt+Shift+Super+F1", ""},
        {"CommandOrControl+A", "Control+KeyA", ""},
        {"commandorctrl+A", "Control+KeyA", ""},
        {"CmdOrCtrl+A", "Control+KeyA", ""},
        {"CMDORCONTROL+A", "Control+KeyA", ""},
        {"super+a", "Super+KeyA", ""},
        {"Command+a", "Super+KeyA", ""},
        {"shift+shift+a", "Shift+KeyA", ""},
        {"\tAlt\t+ \n Space ", "Alt+Space", ""},
        // A single name is taken exactly as it comes: blanks make it unknown.
        {" KeyV", "", unrecognized(" KeyV")},
        {"KeyV ", "", unrecognized("KeyV ")},
        {"", "", unrecognized("")},
        {"Alt + KeyV ", "Alt+KeyV", ""},
        // Keys that are not accepted, the part named trimmed when there is a "+".
        {"ControlLeft", "", unrecognized("ControlLeft")},
        {"ShiftRight", "", unrecognized("ShiftRight")},
        {"MetaLeft", "", unrecognized("MetaLeft")},
        {"ContextMenu", "", unrecognized("ContextMenu")},
        {"IntlBackslash", "", unrecognized("IntlBackslash")},
        {"NumpadComma", "", unrecognized("NumpadComma")},
        {"BrowserBack", "", unrecognized("BrowserBack")},
        {"F25", "", unrecognized("F25")},
        {"NUM10", "", unrecognized("NUM10")},
        {"Mouse4", "", unrecognized("Mouse4")},
        {"mouse4", "", unrecognized("mouse4")},
        {"Alt", "", unrecognized("Alt")},
        {"Shift +  Bogus ", "", unrecognized("Bogus")},
        {"Shift+Bogus+Alt", "", unrecognized("Bogus")},
        // Empty parts.
        {"+", "", empty_token("+")},
        {"Shift+", "", empty_token("Shift+")},
        {"+KeyA", "", empty_token("+KeyA")},
        {"Shift++KeyA", "", empty_token("Shift++KeyA")},
        {"Shift+ +KeyA", "", empty_token("Shift+ +KeyA")},
        {"KeyA+", "", empty_token("KeyA+")},
        // Parts after the main key, and no main key.
        {"KeyA+Shift", "", invalid_format("KeyA+Shift")},
        {"Alt+KeyA+KeyB", "", invalid_format("Alt+KeyA+KeyB")},
        {"Shift+Alt", "", invalid_format("Shift+Alt")},
        {"ctrl + super", "", invalid_format("ctrl + super")},
    };
    for (const Case& c : cases) {
        // The brackets make leading and trailing blanks visible when a row fails.
        SCOPED_TRACE("text: [" + c.text + "]");
        auto r = parse_hotkey(c.text);
        if (c.parsed.empty()) {
            // The streamed text is evaluated only when the check fails, which is just when the
            // result holds a shortcut to print. The success branch reads error() under the same
            // condition.
            ASSERT_FALSE(r.ok()) << r->to_string();
            EXPECT_EQ(r.error(), c.error);
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->to_string(), c.parsed);
        }
    }
}

TEST(Hotkey, AcceptsEachCodeOnceUnderItsOwnName) {
    std::set<std::string_view> codes, xkb;
    for (const auto& c : platform::hotkey_codes()) {
        SCOPED_TRACE(std::string(c.code));
        // insert() tells through second whether the name was new, so a repeated code fails here.
        EXPECT_TRUE(codes.insert(c.code).second) << "twice";
        // Two codes with one XKB name would stand for the same physical key, and a shortcut on
        // either could not be told from the other.
        EXPECT_TRUE(xkb.insert(c.xkb_name).second) << "shares its XKB name";
        auto r = parse_hotkey(c.code);
        ASSERT_TRUE(r.ok()) << r.error();
        // Parsing a listed code must lead back to that same entry. If an alias were spelled like a
        // code and won the lookup, the names would differ here.
        EXPECT_EQ(r->key.code, c.code);
        EXPECT_EQ(r->modifiers, 0);
    }
    // The loop cannot notice an entry that is gone, so the total is fixed here and has to change
    // together with the table.
    EXPECT_EQ(codes.size(), 117u);
}

// The key's place on the keyboard, as the evdev keycodes name it, where several keys are alike.
TEST(Hotkey, CodesNameTheirOwnKeysPlace) {
    const std::pair<std::string, std::string_view> cases[] = {
        {"MediaPlay", "I215"},       // Play, not Play CD (I208)
        {"MediaPause", "I209"},      // Pause CD
        {"MediaPlayPause", "I172"},  // Play/Pause
        {"MediaStop", "I174"},
        {"MediaTrackNext", "I171"},
        {"MediaTrackPrevious", "I173"},
        {"Pause", "PAUS"},
        {"AudioVolumeMute", "MUTE"},
        {"NumpadEnter", "KPEN"},
        {"Backquote", "TLDE"},
    };
    for (const auto& [code, xkb] : cases) {
        SCOPED_TRACE(code);
        auto r = parse_hotkey(code);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->key.xkb_name, xkb);
    }
}

// The first two texts differ in case, blanks, modifier order and alias, yet must be equal once
// parsed. The third lacks only Shift, which shows that modifiers take part in the comparison and
// not the key alone.
TEST(Hotkey, IdentityIgnoresHowItWasWritten) {
    auto a = parse_hotkey("shift+alt+k");
    auto b = parse_hotkey("Alt + Shift + KeyK");
    auto c = parse_hotkey("Alt+KeyK");
    // All three are checked before any is dereferenced, since a failed result holds no shortcut to
    // compare.
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    EXPECT_TRUE(*a == *b);
    EXPECT_FALSE(*a == *c);
}

}  // namespace
