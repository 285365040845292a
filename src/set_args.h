#pragma once
// The argument `args` of `desktop_set`: a partial update of the desktop settings.
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/util/json.h"
#include "platform/util/result.h"

namespace plenvak {

struct SetArgs {
    std::optional<bool> closeToTray;  // new value of the setting
    std::optional<bool> autostart;    // true: enable the autostart entry, false: disable it

    bool operator==(const SetArgs&) const = default;
};

// The record as the JSON reader sees it: an object whose keys name the fields (null or missing
// leaves a field absent, a field named twice is refused), or an array of exactly both fields.
const platform::json::Record<SetArgs>& setargs_record();

// The field an object key names, by exact and case-sensitive match: 0 for "closeToTray", 1 for
// "autostart", none for every other key (which the reader skips).
std::optional<size_t> setargs_field(std::string_view key);

platform::Result<SetArgs> read_set_args(const platform::json::Value& value);

}  // namespace plenvak
