#pragma once
// The record that the page receives from `desktop_info`, `desktop_set` and `set_ptt`.
#include <string>

#include "platform/core/app.h"
#include "settings.h"

namespace plenvak {

struct DesktopInfo {
    std::string version;
    std::string platform;
    bool closeToTray = true;
    bool autostart = false;
    bool pttEnabled = false;
    std::string pttKey;
    std::string pttMethod;

    bool operator==(const DesktopInfo&) const = default;
};

// Compact JSON, keys in the order of the fields.
std::string desktop_info_json(const DesktopInfo& info);

// The record from its sources: the settings, the version, whether the autostart entry exists
// and whether a keyboard hook runs.
DesktopInfo desktop_info_of(const Settings& settings, std::string version, bool autostart,
                            bool hook_running);

// Takes the settings lock only for the copy. An autostart question that fails counts as
// "not enabled".
DesktopInfo read_desktop_info(platform::App& app);

}  // namespace plenvak
