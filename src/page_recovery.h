#pragma once
// How the main window's page comes back after its web process ended: the address it resumes
// at, and the bound on a crash loop.
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/util/url.h"

namespace plenvak {

using CrashClock = std::chrono::steady_clock;

// A crash loop: this many ends of the page's web process within crash_period.
inline constexpr size_t crash_burst = 3;
inline constexpr std::chrono::seconds crash_period{60};

// The recent ends of one window's web process, oldest first, none older than crash_period
// before the last.
struct CrashHistory {
    std::deque<CrashClock::time_point> recent;
};

// Notes an end at `now`: true when the page may come back at once, false when it is part of a
// crash loop, which the start page then paces with its own retry.
bool note_crash(CrashHistory& history, CrashClock::time_point now);

// Where the main window resumes after its page went: the service's page it showed, or the one
// the start page was about to hand over to (its `next`); else the web client at `web_url`.
std::string resume_address(const std::optional<platform::Url>& document, std::string_view web_url);

}  // namespace plenvak
