/*
 * Finds a facility's section by key without copying it; null when absent.
 */
#include "platform/core/context.h"

namespace platform {

const json::Value* Config::plugin(std::string_view key) const {
    auto it = plugins.find(key);
    return it == plugins.end() ? nullptr : &it->second;
}

}  // namespace platform
