#pragma once
// Reading one command call as a page hands it over: the limits that keep its cost in
// proportion to its size, and the strict reading of its text.
#include <cstddef>
#include <cstdint>
#include <optional>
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

// What the relay read of a call before handing it over: the call's id and command, and the
// length of its text in UTF-16 units.
struct CallEnvelope {
    uint64_t id = 0;
    std::string_view command;
    uint64_t size = 0;
};

// A number of the envelope (an id or a length) as a count: a whole number from 0 to 2^53 - 1,
// which a script number holds exactly; none for anything else.
std::optional<uint64_t> envelope_count(double value);

// Refuses an envelope whose call is over the limit by the relay's own count. Checked before the
// text is copied out of the engine, so that such a call costs no copy of its text.
Result<void> check_envelope(const CallEnvelope& envelope);

// The call that came in `envelope`: within the limits by both counts, read by read_call, and
// naming the id and command that the relay read. A text that names them twice reads as one call
// here and another in the page's script, so it is refused rather than read either way.
Result<CallText> read_relayed_call(const CallEnvelope& envelope, std::string_view text);

// Standard base64 with padding; none for anything else.
Result<std::string> decode_base64(std::string_view text);

}  // namespace platform
