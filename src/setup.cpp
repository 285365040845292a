/*
 * Brings the shell up in a fixed order: settings and shared state first, then the main window, the
 * popup window, the tray, links, the push-to-talk key and the updater. Only a failure of the main
 * window or the tray is returned as an error and ends the set-up early. The other steps report to
 * standard error or drop their result, and the start goes on.
 */
#include "setup.h"

#include <algorithm>
#include <cstdio>

#include "build_settings.h"
#include "keep_on_screen.h"
#include "main_window.h"
#include "ptt.h"
#include "settings.h"
#include "state.h"
#include "toast/toast_window.h"
#include "tray.h"
#include "updater/upd.h"
#include "updater/update_checks.h"
#include "urls.h"
#include "visibility.h"

namespace plenvak {

namespace {

// A join link that started the program opens its call; any other start opens the web client.
std::string start_address(platform::App& app) {
    // Only the first link is considered. One that join_url gives no address for falls through to
    // the web client like a plain start.
    auto links = deep_link(app).current();
    if (!links.empty()) {
        if (auto address = join_url(links.front().href())) return *address;
    }
    return std::string(build::web_url);
}

void set_background(platform::Window& main) {
    // The web view's colour is tried only once the window has taken its own; a failure of either
    // leaves the start unaffected.
    if (main.set_background_color(main_window_background)) {
        (void)main.set_webview_background_color(main_window_background);
    }
}

void show_unless_hidden(platform::Window& main, bool hidden) {
    if (hidden) return;
    (void)main.show();
    (void)main.set_focus();
}

void attach_close_handling(platform::App& app, platform::Window& main) {
    (void)main.on_event([&app](platform::WindowEvent& e) { on_main_window_event(app, e); });
}

// The desktop's tools take a moment: they run beside the start, whose outcome ignores theirs.
void register_link_schemes(platform::App& app) {
    // The task keeps a reference to the DeepLink object, not a copy, so that object must outlive
    // the task.
    platform::DeepLink& links = deep_link(app);
    app.runtime().spawn([&links] { (void)links.register_schemes(); });
}

void follow_opened_links(platform::App& app) {
    deep_link(app).on_open_url([&app](const std::string& payload) { on_deep_link(app, payload); });
}

// A key that cannot be registered leaves the program running without it.
void register_ptt(platform::App& app) {
    if (auto applied = apply_ptt(app); !applied)
        std::fprintf(stderr, "ptt: %s\n", applied.error().c_str());
}

}  // namespace

bool started_hidden(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--minimized") != args.end();
}

platform::Result<void> setup_app(platform::App& app) {
    // Without a configuration folder settings_path gives none, and load_settings then answers with
    // the defaults.
    Settings settings = load_settings(settings_path(app.config_dir()));
    // Must come before build_tray, which fetches this Upd through app.state to record its update
    // entry.
    app.manage(std::make_shared<Upd>());
    // The settings are moved into State here; from now on they are read there, under settings_mu,
    // and the local is spent.
    app.manage(std::make_shared<State>(std::move(settings)));
    const bool hidden = started_hidden(app.args());
    const std::string start = start_address(app);
    // The start address is worked out first because it goes into the window's attributes.
    auto built = app.create_window(main_window_attributes(app, start));
    if (!built) return platform::err(built.error());
    platform::Window& main = **built;
    // Position and background are dealt with before the window is shown, so that it does not first
    // appear without them.
    keep_on_screen(main);
    set_background(main);
    show_unless_hidden(main, hidden);
    attach_close_handling(app, main);
    build_toast_window(app);
    // The tray's error is passed on as the result of the whole set-up, so the steps below do not
    // run.
    if (auto tray = build_tray(app); !tray) return tray;
    register_link_schemes(app);
    follow_opened_links(app);
    register_ptt(app);
    start_updater(app);
    return {};
}

}  // namespace plenvak
