#include "platform/util/hotkey.h"

#include <array>
#include <optional>
#include <vector>

namespace platform {

namespace {

// The XKB names are those of the evdev keycodes, which every current X server uses.
constexpr HotkeyCode codes[] = {
    {"Backquote", "TLDE"},
    {"Backslash", "BKSL"},
    {"BracketLeft", "AD11"},
    {"BracketRight", "AD12"},
    {"Comma", "AB08"},
    {"Digit0", "AE10"},
    {"Digit1", "AE01"},
    {"Digit2", "AE02"},
    {"Digit3", "AE03"},
    {"Digit4", "AE04"},
    {"Digit5", "AE05"},
    {"Digit6", "AE06"},
    {"Digit7", "AE07"},
    {"Digit8", "AE08"},
    {"Digit9", "AE09"},
    {"Equal", "AE12"},
    {"KeyA", "AC01"},
    {"KeyB", "AB05"},
    {"KeyC", "AB03"},
    {"KeyD", "AC03"},
    {"KeyE", "AD03"},
    {"KeyF", "AC04"},
    {"KeyG", "AC05"},
    {"KeyH", "AC06"},
    {"KeyI", "AD08"},
    {"KeyJ", "AC07"},
    {"KeyK", "AC08"},
    {"KeyL", "AC09"},
    {"KeyM", "AB07"},
    {"KeyN", "AB06"},
    {"KeyO", "AD09"},
    {"KeyP", "AD10"},
    {"KeyQ", "AD01"},
    {"KeyR", "AD04"},
    {"KeyS", "AC02"},
    {"KeyT", "AD05"},
    {"KeyU", "AD07"},
    {"KeyV", "AB04"},
    {"KeyW", "AD02"},
    {"KeyX", "AB02"},
    {"KeyY", "AD06"},
    {"KeyZ", "AB01"},
    {"Minus", "AE11"},
    {"Period", "AB09"},
    {"Quote", "AC11"},
    {"Semicolon", "AC10"},
    {"Slash", "AB10"},
    {"Backspace", "BKSP"},
    {"CapsLock", "CAPS"},
    {"Enter", "RTRN"},
    {"Space", "SPCE"},
    {"Tab", "TAB"},
    {"Delete", "DELE"},
    {"End", "END"},
    {"Home", "HOME"},
    {"Insert", "INS"},
    {"PageDown", "PGDN"},
    {"PageUp", "PGUP"},
    {"ArrowDown", "DOWN"},
    {"ArrowLeft", "LEFT"},
    {"ArrowRight", "RGHT"},
    {"ArrowUp", "UP"},
    {"NumLock", "NMLK"},
    {"Numpad0", "KP0"},
    {"Numpad1", "KP1"},
    {"Numpad2", "KP2"},
    {"Numpad3", "KP3"},
    {"Numpad4", "KP4"},
    {"Numpad5", "KP5"},
    {"Numpad6", "KP6"},
    {"Numpad7", "KP7"},
    {"Numpad8", "KP8"},
    {"Numpad9", "KP9"},
    {"NumpadAdd", "KPAD"},
    {"NumpadDecimal", "KPDL"},
    {"NumpadDivide", "KPDV"},
    {"NumpadEnter", "KPEN"},
    {"NumpadEqual", "KPEQ"},
    {"NumpadMultiply", "KPMU"},
    {"NumpadSubtract", "KPSU"},
    {"Escape", "ESC"},
    {"PrintScreen", "PRSC"},
    {"ScrollLock", "SCLK"},
    {"Pause", "PAUS"},
    {"MediaPlayPause", "I172"},
    {"MediaStop", "I174"},
    {"MediaTrackNext", "I171"},
    {"MediaTrackPrevious", "I173"},
    {"AudioVolumeDown", "VOL-"},
    {"AudioVolumeMute", "MUTE"},
    {"AudioVolumeUp", "VOL+"},
    {"F1", "FK01"},
    {"F2", "FK02"},
    {"F3", "FK03"},
    {"F4", "FK04"},
    {"F5", "FK05"},
    {"F6", "FK06"},
    {"F7", "FK07"},
    {"F8", "FK08"},
    {"F9", "FK09"},
    {"F10", "FK10"},
    {"F11", "FK11"},
    {"F12", "FK12"},
    {"F13", "FK13"},
    {"F14", "FK14"},
    {"F15", "FK15"},
    {"F16", "FK16"},
    {"F17", "FK17"},
    {"F18", "FK18"},
    {"F19", "FK19"},
    {"F20", "FK20"},
    {"F21", "FK21"},
    {"F22", "FK22"},
    {"F23", "FK23"},
    {"F24", "FK24"},
    // Keyboards have a Play key (KEY_PLAY) beside the older Play CD key (KEY_PLAYCD, <I208>):
    // the code MediaPlay names the first.
    {"MediaPause", "I209"},
    {"MediaPlay", "I215"},
};

// Names other than the codes themselves, upper case.
constexpr std::pair<std::string_view, std::string_view> aliases[] = {
    {"`", "Backquote"},
    {"\\", "Backslash"},
    {"[", "BracketLeft"},
    {"]", "BracketRight"},
    {",", "Comma"},
    {"=", "Equal"},
    {"-", "Minus"},
    {".", "Period"},
    {"'", "Quote"},
    {";", "Semicolon"},
    {"/", "Slash"},
    {"UP", "ArrowUp"},
    {"DOWN", "ArrowDown"},
    {"LEFT", "ArrowLeft"},
    {"RIGHT", "ArrowRight"},
    {"NUMADD", "NumpadAdd"},
    {"NUMPLUS", "NumpadAdd"},
    {"NUMPADPLUS", "NumpadAdd"},
    {"NUMDECIMAL", "NumpadDecimal"},
    {"NUMDIVIDE", "NumpadDivide"},
    {"NUMEQUAL", "NumpadEqual"},
    {"NUMMULTIPLY", "NumpadMultiply"},
    {"NUMSUBTRACT", "NumpadSubtract"},
    {"ESC", "Escape"},
    {"PAUSEBREAK", "Pause"},
    {"VOLUMEUP", "AudioVolumeUp"},
    {"VOLUMEDOWN", "AudioVolumeDown"},
    {"VOLUMEMUTE", "AudioVolumeMute"},
    {"MEDIATRACKPREV", "MediaTrackPrevious"},
};

// Spelled in upper case because modifier_named compares them with the upper-cased input; an entry
// with a lower-case letter would never match.
constexpr std::pair<std::string_view, HotkeyModifier> modifier_names[] = {
    {"ALT", mod_alt},
    {"OPTION", mod_alt},
    {"CONTROL", mod_control},
    {"CTRL", mod_control},
    {"COMMANDORCONTROL", mod_control},
    {"COMMANDORCTRL", mod_control},
    {"CMDORCTRL", mod_control},
    {"CMDORCONTROL", mod_control},
    {"SUPER", mod_super},
    {"CMD", mod_super},
    {"COMMAND", mod_super},
    {"SHIFT", mod_shift},
};

// A row added to or removed from the table must be matched by this number, or the build stops.
static_assert(std::size(codes) == 117);

// Changes ASCII letters only and ignores the locale, so bytes of multi-byte characters pass
// through unchanged.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The result is a view into the caller's text, so it must not outlive it. A text of blanks only
// becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Compares exactly, case included. An alias whose target is spelled differently from its row in
// the table would therefore end up as an unrecognized key.
std::optional<HotkeyCode> code_named(std::string_view code) {
    for (const HotkeyCode& c : codes)
        if (c.code == code) return c;
    return std::nullopt;
}

// Ignores ASCII case by comparing upper-cased text on both sides, so "keyk" finds KeyK. The full
// codes are tried first, then the aliases, and last the names built from a single digit, a single
// letter or "Num" and a digit.
std::optional<HotkeyCode> key_named(std::string_view name) {
    const std::string up = upper(name);
    for (const HotkeyCode& c : codes)
        if (upper(c.code) == up) return c;
    for (const auto& [alias, code] : aliases)
        if (alias == up) return code_named(code);
    if (up.size() == 1 && up[0] >= '0' && up[0] <= '9') return code_named("Digit" + up);
    if (up.size() == 1 && up[0] >= 'A' && up[0] <= 'Z') return code_named("Key" + up);
    // "num7" becomes "NUM7" here; its fourth character is appended to "Numpad", which gives
    // "Numpad7".
    if (up.size() == 4 && up.starts_with("NUM") && up[3] >= '0' && up[3] <= '9')
        return code_named("Numpad" + up.substr(3));
    return std::nullopt;
}

std::optional<HotkeyModifier> modifier_named(std::string_view name) {
    const std::string up = upper(name);
    for (const auto& [n, m] : modifier_names)
        if (n == up) return m;
    return std::nullopt;
}

Error unrecognized(std::string_view key) {
    return err("Couldn't recognize \"" + std::string(key) +
               "\" as a valid key for hotkey, please report the key if it should be one");
}

// For parts that are readable one by one but wrongly arranged: something after the main key, as in
// "K+Shift", or no main key at all, as in "Shift+Alt".
Error invalid_format(std::string_view text) {
    return err("Invalid hotkey format: \"" + std::string(text) +
               "\", an hotkey should have the modifiers first and only one main key, for "
               "example: \"Shift + Alt + K\"");
}

}  // namespace

std::span<const HotkeyCode> hotkey_codes() {
    return codes;
}

// The modifiers come out in the order of this list, not by bit value or as typed, so equal hotkeys
// give equal texts. Modifiers 10, which is control 2 plus shift 8, with KeyV give
// "Control+Shift+KeyV".
std::string Hotkey::to_string() const {
    std::string out;
    for (auto [bit, name] :
         std::array<std::pair<uint8_t, std::string_view>, 4>{{{mod_control, "Control"},
                                                              {mod_alt, "Alt"},
                                                              {mod_shift, "Shift"},
                                                              {mod_super, "Super"}}}) {
        if (modifiers & bit) {
            out += name;
            out += '+';
        }
    }
    out += key.code;
    return out;
}

// A text without "+" must be a main key by itself. A lone "Shift" is thus reported as an
// unrecognized key, not as a wrong format.
Result<Hotkey> parse_hotkey(std::string_view text) {
    if (text.find('+') == std::string_view::npos) {
        auto key = key_named(text);
        if (!key) return unrecognized(text);
        return Hotkey{0, *key};
    }
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t plus = text.find('+', start);
        // For the last part plus is npos, and substr cuts the oversized length down to the end of
        // the text. After a trailing "+" start equals the text's size, which is still valid and
        // gives an empty part.
        parts.push_back(trim(text.substr(start, plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    Hotkey hotkey;
    bool have_key = false;
    for (std::string_view part : parts) {
        // Tested before have_key, so "K+" is reported as an empty token and not as a wrong format.
        if (part.empty())
            return err("Found empty token while parsing hotkey: " + std::string(text));
        if (have_key) return invalid_format(text);
        // Modifiers are tried first. Repeating one is harmless, since setting the same bit twice
        // changes nothing: "Ctrl+Control+K" equals "Ctrl+K".
        if (auto m = modifier_named(part)) {
            hotkey.modifiers |= *m;
            continue;
        }
        auto key = key_named(part);
        if (!key) return unrecognized(part);
        hotkey.key = *key;
        have_key = true;
    }
    if (!have_key) return invalid_format(text);
    return hotkey;
}

}  // namespace platform
