#pragma once
// Push-to-talk: the key the settings name, registered as a system-wide shortcut whose presses
// and releases reach the main window's page as the event "plenvak-ptt".
#include "platform/core/app.h"
#include "platform/facilities/global_shortcut.h"
#include "platform/webview/invoke.h"

namespace plenvak {

// The command: turns push-to-talk on or off and chooses its key, saves the settings, then
// registers the key anew.
void set_ptt(platform::Invoke& call);

// Brings the registration in line with the settings: drops the registered shortcut, then
// registers the stored key when push-to-talk is on. GUI thread.
platform::Result<void> apply_ptt(platform::App& app);

// A press or release of the registered key, on the shortcut listener's thread; it posts the
// event and never waits for the GUI thread.
void on_ptt_shortcut(platform::App& app, const platform::Hotkey& hotkey,
                     platform::ShortcutState state);

}  // namespace plenvak
