// A popup as `toast_push` receives it, on any payload: read as an item or refused with a text,
// and an item that was read, written into the popup page's list, reads back the same.
#include "fuzz.h"
#include "toast/item.h"

namespace json = platform::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto value = json::parse(fuzz::text(data, size));
    if (!value) return 0;
    for (const auto& [key, member] : value->obj) (void)plenvak::item_field(key);
    auto item = plenvak::read_item(*value);
    if (!item) {
        fuzz::check(!item.error().empty(), "a refusal names its reason");
        return 0;
    }
    std::string list = plenvak::write_popup_items({*item, *item});
    auto again = json::parse(list);
    fuzz::check(again && again->is_array() && again->arr.size() == 2, "the list reads back", list);
    auto first = plenvak::read_item(again->arr[0]);
    fuzz::check(first && *first == *item, "the written item reads back the same", list);

    auto shown = plenvak::display_time(item->ttl);
    fuzz::check(shown >= plenvak::shortest_display_time && shown <= plenvak::longest_display_time,
                "the display time stays in bounds");
    return 0;
}
