/*
 * Builds the record of settings, version and autostart state that the page receives, and writes it
 * as JSON. read_desktop_info collects the live values, desktop_info_of fills the record from plain
 * arguments without touching the application, and desktop_info_json writes the text by hand.
 */
#include "desktop_info.h"

#include <mutex>

#include "platform/facilities/autostart.h"
#include "platform/util/json.h"
#include "state.h"

namespace plenvak {

namespace {

const char* flag(bool b) {
    return b ? "true" : "false";
}

}  // namespace

std::string desktop_info_json(const DesktopInfo& info) {
    using platform::json::quote;
    std::string out = "{\"version\":" + quote(info.version);
    out += ",\"platform\":" + quote(info.platform);
    // The std::string wrapper is needed because two const char pointers cannot be added.
    out += std::string(",\"closeToTray\":") + flag(info.closeToTray);
    out += std::string(",\"autostart\":") + flag(info.autostart);
    out += std::string(",\"pttEnabled\":") + flag(info.pttEnabled);
    out += ",\"pttKey\":" + quote(info.pttKey);
    out += ",\"pttMethod\":" + quote(info.pttMethod);
    out += "}";
    return out;
}

DesktopInfo desktop_info_of(const Settings& settings, std::string version, bool autostart,
                            bool hook_running) {
    // pttMethod follows hook_running alone, so it reads "hotkey" even while push-to-talk is off.
    return DesktopInfo{
        .version = std::move(version),
        .platform = "linux",
        .closeToTray = settings.closeToTray,
        .autostart = autostart,
        .pttEnabled = settings.pttEnabled,
        .pttKey = settings.pttKey,
        .pttMethod = hook_running ? "hook" : "hotkey",
    };
}

DesktopInfo read_desktop_info(platform::App& app) {
    State& state = app.state<State>();
    Settings settings;
    {
        // Released before the autostart query below. desktop_set and set_ptt have dropped their
        // own lock on settings_mu before they call this.
        std::lock_guard lock(state.settings_mu);
        settings = state.settings;
    }
    std::string version = app.context().config.version;
    auto enabled = app.require_facility<platform::Autostart>().is_enabled();
    const bool autostart = enabled.ok() && *enabled;
    return desktop_info_of(settings, std::move(version), autostart, state.hook_running);
}

}  // namespace plenvak
