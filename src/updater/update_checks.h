#pragma once
// Starting the updater, the periodic and manual checks, and one check of the feed.
#include <chrono>
#include <string_view>

#include "updater/updater_io.h"

namespace platform {
class App;
struct Config;
}  // namespace platform

namespace plenvak {

struct Upd;

enum class CheckOutcome { Refused, Failed, UpToDate, UpdateReady };

struct CheckResult {
    std::chrono::seconds delay;  // until the periodic task checks again
    CheckOutcome outcome;
};

inline constexpr std::chrono::seconds first_check_delay{15};
inline constexpr std::chrono::seconds refused_delay{120};
inline constexpr std::chrono::seconds failed_delay{600};
inline constexpr std::chrono::seconds checked_delay{21600};
inline constexpr std::string_view no_key_placeholder = "REPLACE_WITH_UPDATER_PUBLIC_KEY";

// Whether the configuration's updater section carries a public key to verify packages with.
bool has_updater_key(const platform::Config& config);

// On the GUI thread, once, at the end of set-up: the periodic check and the reminder, when
// the build has a key.
void start_updater(platform::App& app);
// Forever: 15 s, then a check after each check's delay.
void periodic_check(platform::App& app);
CheckResult check_once(platform::App& app);
CheckResult check_once(Upd& upd, const UpdaterIo& io);
// A check the user asked for from the tray.
void manual_check(platform::App& app);
void manual_check(Upd& upd, const UpdaterIo& io);

}  // namespace plenvak
