// The strict JSON reader on any bytes: it answers a value or an error, never crashes, and what
// the writer makes of a value it read reads back to the same text.
#include "fuzz.h"
#include "platform/util/json.h"

namespace json = platform::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto value = json::parse(fuzz::text(data, size));
    if (!value) {
        fuzz::check(!value.error().empty(), "a refusal names its reason");
        return 0;
    }
    std::string written = json::write(*value);
    auto again = json::parse(written);
    fuzz::check(bool(again), "the writer's text reads back", written);
    fuzz::check(json::write(*again) == written, "a second round gives the same text", written);

    // The typed reads and the messages they give, on the value and its members.
    (void)json::as_u32(*value);
    (void)json::as_string_list(*value);
    (void)json::invalid_type(*value, "a boolean");
    for (const auto& [key, member] : value->obj) (void)json::invalid_value(member, key);
    for (const auto& element : value->arr) (void)json::unexpected(element);
    return 0;
}
