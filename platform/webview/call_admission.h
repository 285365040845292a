#pragma once
// How many calls, and how much call text, a page may have handed over to the shell and not
// yet had answered, and which calls the shell reads on the GUI thread. The relay in the page's
// process holds back every call beyond these bounds, in order, so that a flood of large calls
// waits there rather than in the shell's memory.
#include <cstddef>
#include <cstdint>

#include "platform/webview/call_text.h"

namespace platform {

// Calls handed over and not yet answered.
inline constexpr size_t max_calls_in_flight = 256;
// Their text, counted as the relay counts it (UTF-16 units). Two of the largest calls: one is
// read while the next crosses over, and the shell holds a small multiple of this at most.
inline constexpr uint64_t max_bytes_in_flight = uint64_t(2) * max_call_size;
static_assert(max_bytes_in_flight >= max_call_size,
              "a call of the largest size must go over when nothing else is in flight");

// Calls up to this size are read on the GUI thread when no earlier call is still being read:
// reading one takes about a millisecond at most, and most take microseconds.
inline constexpr uint64_t max_inline_read = uint64_t(64) << 10;

struct InFlight {
    size_t calls = 0;
    uint64_t bytes = 0;
};

// Whether a call of `size` may be handed over now, with `now` in flight; the relay asks this
// of the first call waiting, so that calls go over in the order they were made.
bool admits(const InFlight& now, uint64_t size);

// Whether a call of `size` that passed the check is read at once on the GUI thread, with
// `reading` earlier calls of the same page not yet read: only a small one, and only when no
// earlier call would be overtaken.
bool reads_inline(size_t reading, uint64_t size);

}  // namespace platform
