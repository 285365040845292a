#include "ptt.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "desktop_info.h"
#include "platform/webview/command_args.h"
#include "platform/webview/window.h"
#include "settings.h"
#include "setup.h"
#include "state.h"

namespace plenvak {

void set_ptt(platform::Invoke& call) {
    auto enabled = platform::arg_bool(call, "enabled");
    if (!enabled) return call.reject(enabled.error());
    auto code = platform::arg_string(call, "code");
    if (!code) return call.reject(code.error());
    platform::App& app = *call.app;
    State& state = app.state<State>();
    {
        // Held through the write, so that two saves never interleave.
        std::lock_guard lock(state.settings_mu);
        state.settings.pttEnabled = *enabled;
        // A page without a key code keeps the stored key.
        if (!code->empty()) state.settings.pttKey = *code;
        save_settings(settings_path(app.config_dir()), state.settings);
    }
    // The settings stay saved whatever happens here: a key that cannot be registered now is
    // tried again at the next start.
    if (auto applied = apply_ptt(app); !applied) return call.reject(applied.error());
    call.resolve(desktop_info_json(read_desktop_info(app)));
}

platform::Result<void> apply_ptt(platform::App& app) {
    State& state = app.state<State>();
    auto& shortcuts = app.require_facility<platform::GlobalShortcut>();
    {
        std::lock_guard lock(state.ptt_shortcut_mu);
        std::optional<platform::Hotkey> old = std::exchange(state.ptt_shortcut, std::nullopt);
        // A failed unregistration is forgotten all the same: nothing better can be done.
        if (old) (void)shortcuts.unregister(*old);
    }
    bool enabled;
    std::string key;
    {
        std::lock_guard lock(state.settings_mu);
        enabled = state.settings.pttEnabled;
        key = state.settings.pttKey;
    }
    if (!enabled) return {};
    // The web client names mouse buttons "Mouse…". Only a keyboard and mouse hook could watch
    // them, and this platform has none (global keys are X11 key grabs): they are always refused,
    // with the answer the web client expects for them.
    if (key.starts_with("Mouse")) {
        return platform::err("mouse buttons need the keyboard/mouse hook, which could not start");
    }
    auto hotkey = platform::parse_hotkey(key);
    if (!hotkey) return platform::err("bad key " + key + ": " + hotkey.error());
    auto registered = shortcuts.register_shortcut(
        *hotkey, [&app](const platform::Hotkey& h, platform::ShortcutState s) {
            on_ptt_shortcut(app, h, s);
        });
    if (!registered) return registered;
    std::lock_guard lock(state.ptt_shortcut_mu);
    state.ptt_shortcut = *hotkey;
    return {};
}

void on_ptt_shortcut(platform::App& app, const platform::Hotkey&, platform::ShortcutState state) {
    const bool down = state == platform::ShortcutState::Pressed;
    // The window list has a lock of its own: looking the window up waits for no thread.
    auto main = app.window(main_label);
    if (!main) return;
    // Posted to the GUI thread, which may itself be waiting for the key reader: the reader never
    // waits for the GUI thread or the page.
    (void)main->eval(
        std::string("window.dispatchEvent(new CustomEvent('plenvak-ptt',{detail:{down:") +
        (down ? "true" : "false") + "}}))");
}

}  // namespace plenvak
