#pragma once
// Reading one command call as a page hands it over: the limits that keep its cost in
// proportion to its size, and the strict reading of its text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/util/result.h"
#include "platform/webview/invoke.h"

namespace platform {

// The largest call text, in bytes. No command of an application carries more than a few
// kilobytes of arguments; this leaves room for a sizeable file's bytes (6 MiB once base64
// encoded) while reading the largest call stays a short pause of the GUI thread.
inline constexpr size_t max_call_size = size_t(8) << 20;
// The most JSON values in a call's arguments: every value takes about a hundred bytes once
// read, however short its text, so this bounds the memory of a call of small values.
inline constexpr size_t max_call_values = size_t(1) << 16;

// "command call of N bytes is larger than the limit of M bytes"
std::string call_too_large(size_t size);

struct CallText {
    uint64_t id = 0;
    std::string command;
    InvokeBody body;
};

// Reads {"id":N,"cmd":"NAME","args":VALUE} or {"id":N,"cmd":"NAME","raw":"BASE64"}; without
// either the arguments are an empty object. The text is read strictly (the arguments with
// duplicates and exact kinds), with the limits above.
Result<CallText> read_call(std::string_view text);

// Standard base64 with padding; none for anything else.
Result<std::string> decode_base64(std::string_view text);

}  // namespace platform
