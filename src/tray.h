#pragma once
// The tray icon and its menu: the product line, the show/hide toggle, the updater's item and
// "Quit".
#include <string>
#include <string_view>

#include "platform/core/app.h"
#include "platform/facilities/tray.h"

namespace plenvak {

// Builds the menu and the icon once, and hands the "update" item to the updater's state.
platform::Result<void> build_tray(platform::App& app);

// A click on a menu item, by the item's id.
void on_tray_menu(platform::App& app, const std::string& id);

// An event of the icon itself: a released left click toggles the main window.
void on_tray_icon(platform::App& app, const platform::TrayIconEvent& event);

// Sets the text of the tray menu item with this id; from any thread (it runs on the GUI
// thread while the caller waits).
platform::Result<void> set_tray_item_text(platform::App& app, std::string_view id,
                                          const std::string& text);

}  // namespace plenvak
