// Shortcut texts as a page may send them: whatever the text, the parser answers a shortcut or
// a message, and a shortcut's own name reads back as the same shortcut.
#include "fuzz.h"
#include "platform/util/hotkey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = fuzz::text(data, size);
    auto parsed = platform::parse_hotkey(input);
    if (!parsed) {
        fuzz::check(!parsed.error().empty(), "a message for every refusal", input);
        return 0;
    }
    const std::string name = parsed->to_string();
    auto again = platform::parse_hotkey(name);
    fuzz::check(again.ok() && *again == *parsed, "the name reads back as the shortcut", name);
    return 0;
}
