// Which calls go over to the shell at once and which wait in the page, and which are read on
// the GUI thread.
#include "platform/webview/call_admission.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

constexpr uint64_t mib = uint64_t(1) << 20;

struct AdmitCase {
    const char* what;
    InFlight now;
    uint64_t size;
    bool admitted;
};

TEST(CallAdmission, BoundsCallsAndBytesInFlight) {
    const AdmitCase cases[] = {
        {"nothing in flight, the largest call", {0, 0}, max_call_size, true},
        {"nothing in flight, an empty call", {0, 0}, 0, true},
        {"one largest call in flight, another", {1, max_call_size}, max_call_size, true},
        {"two largest calls in flight, a small one waits", {2, 2 * max_call_size}, 1, false},
        {"the bytes filled to the byte", {1, max_bytes_in_flight - 100}, 100, true},
        {"one byte over", {1, max_bytes_in_flight - 100}, 101, false},
        {"many small calls, one below the count", {max_calls_in_flight - 1, 1 * mib}, 40, true},
        {"the count reached, however small", {max_calls_in_flight, 0}, 0, false},
        {"a size no call has, when nothing is in flight", {0, 0}, max_bytes_in_flight + 1, false},
        {"a size that would wrap the sum", {1, 1}, UINT64_MAX, false},
        {"more bytes in flight than the bound", {1, max_bytes_in_flight + 1}, 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(admits(c.now, c.size), c.admitted) << c.what;
}

TEST(CallAdmission, ABoundedFloodGoesOverInOrderAndAllOfIt) {
    // The relay's way: the first waiting call goes when admitted; answers come oldest first.
    // Every call goes over, none ever with more than the bounds in flight.
    std::vector<uint64_t> sizes;
    for (int i = 0; i < 300; ++i) sizes.push_back(i % 3 == 0 ? max_call_size : 10 + i);
    InFlight now;
    std::vector<uint64_t> flying;
    size_t next = 0;
    while (next < sizes.size() || !flying.empty()) {
        while (next < sizes.size() && admits(now, sizes[next])) {
            flying.push_back(sizes[next++]);
            now.calls++;
            now.bytes += flying.back();
            ASSERT_LE(now.calls, max_calls_in_flight);
            ASSERT_LE(now.bytes, max_bytes_in_flight);
        }
        ASSERT_FALSE(flying.empty()) << "call " << next << " can never go over";
        now.calls--;
        now.bytes -= flying.front();
        flying.erase(flying.begin());
    }
    EXPECT_EQ(next, sizes.size());
}

TEST(CallAdmission, OnlySmallCallsThatOvertakeNothingAreReadOnTheGuiThread) {
    const struct {
        size_t reading;
        uint64_t size;
        bool inline_read;
    } cases[] = {
        {0, 200, true},
        {0, max_inline_read, true},
        {0, max_inline_read + 1, false},
        {0, max_call_size, false},
        {1, 200, false},  // behind a large call still being read: it waits its turn
        {5, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reads_inline(c.reading, c.size), c.inline_read)
            << c.reading << " reading, size " << c.size;
}

}  // namespace
}  // namespace platform
