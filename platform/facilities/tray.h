#pragma once
// One tray icon with a menu, as an application indicator (StatusNotifierItem with its menu
// exported over dbusmenu). The indicator library is loaded when the icon is built; where no
// indicator host runs, the library shows an XEmbed icon instead, and where neither exists the
// icon simply is not seen.
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/facility.h"

namespace platform {

struct TrayMenuEntry {
    std::string id;  // empty for a separator
    std::string text;
    bool enabled = true;
    bool separator = false;
};

inline TrayMenuEntry tray_separator() {
    return {{}, {}, false, true};
}

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
    enum class Button { Left, Right, Middle } button = Button::Left;
    enum class ButtonState { Up, Down } state = ButtonState::Up;
};

struct TrayAttributes {
    std::string id;
    Icon icon;
    std::string tooltip;
    std::vector<TrayMenuEntry> menu;
    bool menu_on_left_click = true;
    // On the GUI thread, with the clicked item's id.
    std::function<void(App&, const std::string& id)> on_menu;
    // Events of the icon itself; an indicator reports none (any click opens the menu).
    std::function<void(App&, const TrayIconEvent&)> on_icon;
};

class Tray final : public Facility {
  public:
    std::string_view name() const override { return "tray"; }
    Result<void> init(App& app) override;
    // Removes the icon's image folder.
    void on_exit(App& app) override;

    // Builds the one icon and its menu (on the GUI thread; other threads wait). A second
    // build is refused.
    Result<void> build(TrayAttributes attributes);
    // Sets the text of the menu item with this id (on the GUI thread; other threads wait).
    Result<void> set_item_text(std::string_view id, const std::string& text);

    // The folder holding the icon's image, empty before the build.
    std::filesystem::path image_folder() const;

    struct Impl;

  private:
    Result<void> build_on_gui(TrayAttributes attributes);
    Result<void> set_item_text_on_gui(std::string_view id, const std::string& text);
    App* app_ = nullptr;
    mutable std::mutex mu_;
    std::filesystem::path folder_;
    Impl* impl_ = nullptr;  // GUI thread only; lives until the process ends
};

}  // namespace platform
