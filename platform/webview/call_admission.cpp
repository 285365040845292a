/*
 * Stateless checks of call counts and sizes against fixed limits.
 */
#include "platform/webview/call_admission.h"

namespace platform {

bool admits(const InFlight& now, uint64_t size) {
    // Testing size first keeps the unsigned subtraction below from wrapping.
    return now.calls < max_calls_in_flight && size <= max_bytes_in_flight &&
           now.bytes <= max_bytes_in_flight - size;
}

bool reads_inline(size_t reading, uint64_t size) {
    return reading == 0 && size <= max_inline_read;
}

}  // namespace platform
