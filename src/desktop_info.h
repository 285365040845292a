#pragma once
// The record that the page receives from `desktop_info`, `desktop_set` and `set_ptt`.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>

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

// A facility that the shell registers at start. Its absence is a programming error, which
// stops the process at once, just as a missing managed state does.
template <class F>
F& required_facility(const platform::App& app) {
    if (F* f = app.facility<F>()) return *f;
    std::fprintf(stderr, "state() called before manage() for %s\n",
                 platform::demangle(typeid(F).name()).c_str());
    std::abort();
}

}  // namespace plenvak
