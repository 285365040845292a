#pragma once
// Shortcut texts such as "Shift + Alt + K" or "Backquote": modifier names and one main key,
// joined by "+". Main keys are named by the web's KeyboardEvent code (a key's place on the
// keyboard, whatever the layout) or by a few short names.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/util/result.h"

namespace platform {

enum HotkeyModifier : uint8_t {
    mod_alt = 1,
    mod_control = 2,
    mod_super = 4,
    mod_shift = 8,
};

// A key the parser accepts: its KeyboardEvent code and the name the X keyboard extension
// gives the same physical key.
struct HotkeyCode {
    std::string_view code;
    std::string_view xkb_name;
};

struct Hotkey {
    uint8_t modifiers = 0;  // HotkeyModifier bits
    HotkeyCode key;

    bool operator==(const Hotkey& o) const {
        return modifiers == o.modifiers && key.code == o.key.code;
    }
    // "Control+Alt+Shift+Super+KeyV", only the modifiers that are set: the shortcut's
    // identity and its name in messages.
    std::string to_string() const;
};

// Every accepted main key, once.
std::span<const HotkeyCode> hotkey_codes();

// The shortcut, or the parser's message.
Result<Hotkey> parse_hotkey(std::string_view text);

}  // namespace platform
