#pragma once
// System-wide keyboard shortcuts on X11: keys grabbed on the root window over a connection of
// the facility's own, whose reader thread reports each press and release of a registered
// shortcut, whichever program has the keyboard.
#include <functional>
#include <memory>
#include <string_view>

#include "platform/core/facility.h"
#include "platform/util/hotkey.h"

namespace platform {

enum class ShortcutState { Pressed, Released };

// Called on the facility's reader thread: once when the key goes down (held keys repeat
// nothing) and once when it comes up. A handler must never wait for the GUI thread (App::call,
// or a window query): the GUI thread itself waits for the reader thread while it registers or
// unregisters a key, so such a wait can deadlock. Post instead (App::post, window changes and
// evaluations). Builds with thread checks stop the process at such a wait.
using ShortcutHandler = std::function<void(const Hotkey&, ShortcutState)>;

class GlobalShortcut final : public Facility {
  public:
    GlobalShortcut();
    ~GlobalShortcut() override;
    std::string_view name() const override { return "global-shortcut"; }
    Result<void> init(App& app) override;

    // Both run on the GUI thread while the caller waits, and answer the facility's error
    // texts: no X11 display, a key this keyboard lacks, a key another program holds, a
    // shortcut registered already (or, to unregister, not registered).
    Result<void> register_shortcut(const Hotkey& hotkey, ShortcutHandler handler);
    // Also forgets the shortcut's handler.
    Result<void> unregister(const Hotkey& hotkey);
    bool is_registered(const Hotkey& hotkey) const;

    struct Impl;

  private:
    App* app_ = nullptr;
    std::unique_ptr<Impl> impl_;
};

std::string_view global_shortcut_page_script();

}  // namespace platform
