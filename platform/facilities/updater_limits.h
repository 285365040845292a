#pragma once
// The limits of the self-update facility's exchange, as decisions on plain values: where a
// redirect may lead, and whether a transfer still moves fast enough.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/util/result.h"

namespace platform {

// The answers that send the request elsewhere; every other 3xx is an answer of its own.
bool is_redirect(unsigned status);

// The address a redirect from `from` leads to: its Location resolved against `from`, without a
// fragment. Refused when Location is absent or unreadable, when it leaves https, or when this
// would be hop number `hops_before + 1` of a chain allowed `max_hops`. Checked before the hop is
// followed, so a refused address is never asked.
Result<std::string> next_hop(std::string_view from, std::optional<std::string_view> location,
                             int hops_before, int max_hops);

// A transfer stalls when a window of this length brings less than this many bytes a second.
struct StallRule {
    uint64_t min_bytes_per_second = 1024;
    std::chrono::milliseconds window{30000};
};

// A transfer's progress measured window by window against a rule. A window that ends late
// asks for proportionally more, so a late look never lets a slow transfer through.
class StallWatch {
  public:
    using Time = std::chrono::steady_clock::time_point;
    StallWatch(StallRule rule, Time start) : rule_(rule), start_(start) {}
    // A fresh window from `now`, counted from `total` bytes: a new hop, or an answer's head that
    // has just arrived, whose wait must not count against its body.
    void restart(Time now, uint64_t total) {
        start_ = now;
        bytes_at_start_ = total;
    }
    Time window_end() const { return start_ + rule_.window; }
    // At or after window_end(), `total` bytes received in all: whether the window that ends
    // now brought enough. A fresh window starts at `now` either way.
    bool kept_up(Time now, uint64_t total);
    const StallRule& rule() const { return rule_; }

  private:
    StallRule rule_;
    Time start_;
    uint64_t bytes_at_start_ = 0;
};

// "30 s", "800 ms": a limit as the updater's messages state it.
std::string duration_text(std::chrono::milliseconds d);

}  // namespace platform
