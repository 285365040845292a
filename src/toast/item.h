#pragma once
// One popup as the web client pushes it, how it is read from a command's argument and how a
// list of them is written for the popup page.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/util/json.h"
#include "platform/util/result.h"

namespace plenvak {

struct Item {
    std::string tag;     // identity: a newer item with the same tag replaces the older one
    std::string title;   // first line of the card; summary of the desktop notification
    std::string body;    // text of the card; body of the desktop notification
    std::string avatar;  // address of the card's picture, empty for none
    std::string color;   // CSS colour of the picture when there is no avatar
    uint32_t ttl = 0;    // wanted display time in seconds; 0 asks for the default

    bool operator==(const Item&) const = default;
};

// The record as the JSON reader sees it: an object whose keys name the fields (tag, title and
// body required, other keys skipped, a key twice refused), or an array of the values in field
// order of which the first three must be there.
const platform::json::Record<Item>& item_record();

// The field an object key names, by exact and case-sensitive match; none for other keys.
std::optional<size_t> item_field(std::string_view key);

platform::Result<Item> read_item(const platform::json::Value& value);

// A compact JSON array in list order, each item an object with its keys in field order. The
// ttl written is the one pushed, not the display time.
std::string write_popup_items(const std::vector<Item>& items);

inline constexpr std::chrono::seconds default_display_time{7};
inline constexpr std::chrono::seconds shortest_display_time{3};
inline constexpr std::chrono::seconds longest_display_time{30};

// How long a popup pushed with this ttl stays: the default for 0, else the ttl kept between
// the shortest and the longest display time.
std::chrono::seconds display_time(uint32_t ttl);

}  // namespace plenvak
