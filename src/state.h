#pragma once
// The shell's managed state.
#include <mutex>
#include <optional>
#include <string>

#include "platform/util/hotkey.h"
#include "settings.h"

namespace plenvak {

struct State {
    explicit State(Settings loaded) : settings(std::move(loaded)) {}

    std::mutex settings_mu;
    Settings settings;
    std::mutex ptt_shortcut_mu;
    std::optional<platform::Hotkey> ptt_shortcut;  // the registered push-to-talk key
    // No keyboard hook exists on this platform.
    const bool hook_running = false;
};

}  // namespace plenvak
