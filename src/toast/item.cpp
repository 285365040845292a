/*
 * Reads popup items from JSON through one field table and writes lists of them back by hand, and
 * turns a pushed ttl into a display time.
 */
#include "toast/item.h"

#include <algorithm>

namespace plenvak {

namespace json = platform::json;

const json::Record<Item>& item_record() {
    // The order matters twice: it is the order of values in an array and the index that item_field
    // returns. The third argument marks a required field.
    static const json::Record<Item> record{
        "struct Item",
        {
            json::member("tag", &Item::tag, true),
            json::member("title", &Item::title, true),
            json::member("body", &Item::body, true),
            json::member("avatar", &Item::avatar),
            json::member("color", &Item::color),
            json::member("ttl", &Item::ttl),
        },
        json::ShortArray::Defaults,
    };
    return record;
}

std::optional<size_t> item_field(std::string_view key) {
    const auto& fields = item_record().fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key) return i;
    }
    return std::nullopt;
}

platform::Result<Item> read_item(const json::Value& value) {
    return json::read_record(value, item_record());
}

std::string write_popup_items(const std::vector<Item>& items) {
    std::string out = "[";
    for (const Item& it : items) {
        // A length above 1 means an item already follows the opening bracket, so a comma is due;
        // an empty list stays "[]".
        if (out.size() > 1) out += ',';
        out += "{\"tag\":" + json::quote(it.tag);
        out += ",\"title\":" + json::quote(it.title);
        out += ",\"body\":" + json::quote(it.body);
        out += ",\"avatar\":" + json::quote(it.avatar);
        out += ",\"color\":" + json::quote(it.color);
        out += ",\"ttl\":" + std::to_string(it.ttl) + "}";
    }
    return out + "]";
}

std::chrono::seconds display_time(uint32_t ttl) {
    // Zero is tested before the clamp, which would turn it into 3 seconds instead of 7. Otherwise
    // 1 gives 3, 10 stays 10 and 100 gives 30.
    if (ttl == 0) return default_display_time;
    return std::clamp(std::chrono::seconds(ttl), shortest_display_time, longest_display_time);
}

}  // namespace plenvak
