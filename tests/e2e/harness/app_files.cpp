/*
 * Builds the paths of the app's files below a profile's folders without touching the disk, except
 * for write_settings, which makes the folder before it writes.
 */
#include "harness/app_files.h"

#include "harness/files.h"

namespace e2e {

std::filesystem::path app_config_folder(const Profile& profile) {
    return profile.config / "com.plenvak.desktop";
}

std::filesystem::path settings_file(const Profile& profile) {
    return app_config_folder(profile) / "desktop-settings.json";
}

std::filesystem::path window_state_file(const Profile& profile) {
    return app_config_folder(profile) / ".window-state.json";
}

std::filesystem::path updater_log_file(const Profile& profile) {
    return app_config_folder(profile) / "updater.log";
}

void write_settings(const Profile& profile, std::string_view text) {
    std::filesystem::create_directories(app_config_folder(profile));
    write_bytes(settings_file(profile), text);
}

std::filesystem::path autostart_folder(const Profile& profile) {
    // Built from home rather than profile.config, so it does not follow the profile's
    // configuration folder.
    return profile.home / ".config" / "autostart";
}

}  // namespace e2e
