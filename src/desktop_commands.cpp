#include "desktop_commands.h"

#include <mutex>
#include <string>

#include "desktop_info.h"
#include "platform/core/app.h"
#include "platform/facilities/autostart.h"
#include "platform/facilities/notification.h"
#include "platform/webview/channel.h"
#include "platform/webview/command_args.h"
#include "platform/webview/window.h"
#include "set_args.h"
#include "settings.h"
#include "state.h"
#include "updater/upd.h"

namespace plenvak {

namespace {

constexpr const char* json_null = "null";

}  // namespace

void notify(platform::Invoke& call) {
    auto title = platform::arg_string(call, "title");
    if (!title) return call.reject(title.error());
    auto body = platform::arg_string(call, "body");
    if (!body) return call.reject(body.error());
    auto& notifications = call.app->require_facility<platform::Notifications>();
    auto shown = notifications.show(std::move(*title), std::move(*body));
    if (!shown) return call.reject(shown.error());
    call.resolve(json_null);
}

void desktop_info(platform::Invoke& call) {
    call.resolve(desktop_info_json(read_desktop_info(*call.app)));
}

void desktop_set(platform::Invoke& call) {
    auto args = platform::arg_record(call, "args", setargs_record());
    if (!args) return call.reject(args.error());
    platform::App& app = *call.app;
    if (args->closeToTray) {
        State& state = app.state<State>();
        // Held through the write, so that two saves never interleave and the file always
        // receives the record as it was at one moment.
        std::lock_guard lock(state.settings_mu);
        state.settings.closeToTray = *args->closeToTray;
        save_settings(settings_path(app.config_dir()), state.settings);
    }
    if (args->autostart) {
        // A failure here leaves the saved closeToTray as it is: the page learns of the
        // autostart error and reads the settings anew.
        auto& autostart = app.require_facility<platform::Autostart>();
        auto done = *args->autostart ? autostart.enable() : autostart.disable();
        if (!done) return call.reject(done.error());
    }
    call.resolve(desktop_info_json(read_desktop_info(app)));
}

void set_keys(platform::Invoke& call) {
    // Without a keyboard hook on this platform the keys cannot be watched: read, then dropped.
    auto mute = platform::arg_string(call, "mute");
    if (!mute) return call.reject(mute.error());
    auto deafen = platform::arg_string(call, "deafen");
    if (!deafen) return call.reject(deafen.error());
    call.resolve(call.app->state<State>().hook_running ? "true" : "false");
}

void set_fullscreen(platform::Invoke& call) {
    auto on = platform::arg_bool(call, "on");
    if (!on) return call.reject(on.error());
    // Always the main window, whichever window asked; a refusal leaves nothing to act on.
    if (auto main = call.app->window("main")) (void)main->set_fullscreen(*on);
    call.resolve(json_null);
}

void trim_memory(platform::Invoke& call) {
    // The web view offers no way to hand memory back.
    call.resolve(json_null);
}

void set_in_call(platform::Invoke& call) {
    auto on = platform::arg_bool(call, "on");
    if (!on) return call.reject(on.error());
    call.app->state<Upd>().in_call.exchange(*on);
    call.resolve(json_null);
}

void capture_key(platform::Invoke& call) {
    call.resolve(json_null);
}

void capture_sources(platform::Invoke& call) {
    call.reject(std::string(capture_unsupported));
}

void capture_thumbs(platform::Invoke& call) {
    auto ids = platform::arg_string_list(call, "ids");
    if (!ids) return call.reject(ids.error());
    call.reject(std::string(capture_unsupported));
}

void capture_start(platform::Invoke& call) {
    {
        // The page's channel is taken and released unused: nothing is ever sent on it.
        auto channel = platform::read_channel(call, "onData");
        if (!channel) return call.reject(channel.error());
    }
    call.reject(std::string(capture_unsupported));
}

void capture_stop(platform::Invoke& call) {
    call.resolve(json_null);
}

}  // namespace plenvak
