#pragma once
// The user's settings of the desktop shell and the file "desktop-settings.json" that keeps them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plenvak {

// Field names are the file's JSON keys.
struct Settings {
    bool closeToTray = true;
    bool pttEnabled = false;
    std::string pttKey = "Backquote";

    bool operator==(const Settings&) const = default;
};

// The file's content as a record; anything unusable gives the defaults as a whole.
Settings parse_settings(std::string_view bytes);

// The file's content as saved: one key per line, no line feed after the closing brace.
std::string settings_text(const Settings& settings);

// "desktop-settings.json" in the configuration folder; none without a folder.
std::optional<std::filesystem::path> settings_path(
    const std::optional<std::filesystem::path>& config_dir);

// Never fails: no path, no file or an unusable one give the defaults.
Settings load_settings(const std::optional<std::filesystem::path>& path);

// Replaces the file with the record, creating its folder; every failure is ignored, and the
// old file stays whole when the write fails.
void save_settings(const std::optional<std::filesystem::path>& path, const Settings& settings);

}  // namespace plenvak
