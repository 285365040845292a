#include "visibility.h"

#include <mutex>

#include "setup.h"
#include "state.h"

namespace plenvak {

void show_main_window(platform::App& app) {
    auto main = app.window(main_label);
    if (!main) return;
    // Each step is tried even when the one before failed.
    (void)main->show();
    (void)main->unminimize();
    (void)main->set_focus();
}

void toggle_main_window(platform::App& app) {
    auto main = app.window(main_label);
    if (!main) return;
    // A window whose visibility cannot be told is brought forward; a visible one whose
    // minimised state cannot be told is hidden.
    auto visible = main->is_visible();
    if (!visible || !*visible) return show_main_window(app);
    auto minimized = main->is_minimized();
    if (minimized && *minimized) return show_main_window(app);
    (void)main->hide();
}

void on_main_window_event(platform::App& app, platform::WindowEvent& event) {
    if (event.kind != platform::WindowEvent::Kind::CloseRequested) return;
    State& state = app.state<State>();
    bool close_to_tray;
    {
        std::lock_guard lock(state.settings_mu);
        close_to_tray = state.settings.closeToTray;
    }
    if (!close_to_tray) {
        // The close goes ahead while the event loop winds down.
        app.exit(0);
        return;
    }
    event.prevent_close();
    if (auto main = app.window(main_label)) (void)main->hide();
}

}  // namespace plenvak
