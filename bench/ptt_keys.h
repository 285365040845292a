#pragma once
// Push-to-talk latency: a real key press through XTest to the "plenvak-ptt" event in the page.
#include <cstddef>
#include <string>

#include "harness/service.h"
#include "harness/x11.h"

namespace bench {

struct PttLatency {
    bool measured = false;
    std::string why;  // when not measured
    double p50 = 0, p99 = 0;
    size_t presses = 0;
};

// Turns push-to-talk on with F9 through the bridge, presses and releases it, and times each
// press from just before XTest sends it to the page's event (both on the realtime clock).
PttLatency push_to_talk(e2e::Service& service, const e2e::Client& page, e2e::X& x, bool details);

// Closes the main window as its title bar's button does; true once it is hidden.
bool hide_main_window(e2e::X& x);

}  // namespace bench
