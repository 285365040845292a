#pragma once
// Where the app keeps its files in a test profile, for the tests that prepare them before a
// start or check what a run left behind.
#include <filesystem>
#include <string_view>

#include "harness/profile.h"

namespace e2e {

// The app's own folder in XDG_CONFIG_HOME: its settings, window state and updater log.
std::filesystem::path app_config_folder(const Profile& profile);
// The user's settings (closeToTray, push-to-talk) as the app reads and saves them.
std::filesystem::path settings_file(const Profile& profile);
// Puts this text in the settings file, making its folder; throws when it cannot.
void write_settings(const Profile& profile, std::string_view text);
// The windows' sizes, places and states by label, kept from one run to the next.
std::filesystem::path window_state_file(const Profile& profile);
// The updater's log of what it checked, downloaded and installed.
std::filesystem::path updater_log_file(const Profile& profile);
// The desktop's autostart folder, where the app's autostart entry goes.
std::filesystem::path autostart_folder(const Profile& profile);

}  // namespace e2e
