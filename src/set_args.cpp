#include "set_args.h"

namespace plenvak {

namespace json = platform::json;

const json::Record<SetArgs>& setargs_record() {
    // Every field may be left out of an object; an array is positional and must hold both.
    static const json::Record<SetArgs> record{
        "struct SetArgs",
        {
            json::member("closeToTray", &SetArgs::closeToTray),
            json::member("autostart", &SetArgs::autostart),
        },
        json::ShortArray::Refused,
    };
    return record;
}

std::optional<size_t> setargs_field(std::string_view key) {
    const auto& fields = setargs_record().fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key) return i;
    }
    return std::nullopt;
}

platform::Result<SetArgs> read_set_args(const json::Value& value) {
    return json::read_record(value, setargs_record());
}

}  // namespace plenvak
