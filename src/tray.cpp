/*
 * Builds the tray icon with its menu and routes clicks on them to the window, the updater or the
 * exit. Menu entries are known by their ids, which build_tray hands out and on_tray_menu compares.
 */
#include "tray.h"

#include <mutex>

#include "updater/ready.h"
#include "updater/upd.h"
#include "visibility.h"

namespace plenvak {

namespace {

// Shared by the menu entry, the id recorded in Upd and the dispatch in on_tray_menu, so the three
// cannot drift apart.
constexpr const char* update_id = "update";

platform::TrayMenuEntry item(std::string id, std::string text, bool enabled = true) {
    return {std::move(id), std::move(text), enabled, false};
}

}  // namespace

platform::Result<void> build_tray(platform::App& app) {
    auto show = item("show", "Show / hide Plenvak");
    auto quit = item("quit", "Quit");
    // Disabled: it only displays the version, and on_tray_menu has no branch for its id.
    auto ver = item("ver", "Plenvak v" + app.context().package.version.to_string(), false);
    auto update = item(update_id, "Check for updates");
    {
        // Needs the Upd that setup_app manages beforehand. The id is recorded under its mutex
        // before the tray exists.
        Upd& upd = app.state<Upd>();
        std::lock_guard lock(upd.update_item_mu);
        upd.update_item = update.id;
    }
    platform::TrayAttributes tray;
    tray.id = "tray";
    tray.icon = app.context().default_icon;
    tray.tooltip = "Plenvak";
    tray.menu = {ver, platform::tray_separator(), show, update, quit};
    // Keeps the left button free for on_tray_icon, which toggles the window.
    tray.menu_on_left_click = false;
    tray.on_menu = on_tray_menu;
    tray.on_icon = on_tray_icon;
    return app.require_facility<platform::Tray>().build(std::move(tray));
}

void on_tray_menu(platform::App& app, const std::string& id) {
    if (id == "show") {
        toggle_main_window(app);
    } else if (id == update_id) {
        on_update_item(app);
    } else if (id == "quit") {
        app.exit(0);
    }
}

void on_tray_icon(platform::App& app, const platform::TrayIconEvent& event) {
    using E = platform::TrayIconEvent;
    // A click reports press and release separately; acting on the release alone toggles once
    // instead of showing and hiding again.
    if (event.kind == E::Kind::Click && event.button == E::Button::Left &&
        event.state == E::ButtonState::Up) {
        toggle_main_window(app);
    }
}

platform::Result<void> set_tray_item_text(platform::App& app, std::string_view id,
                                          const std::string& text) {
    return app.require_facility<platform::Tray>().set_item_text(id, text);
}

}  // namespace plenvak
