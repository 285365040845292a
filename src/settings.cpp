#include "settings.h"

#include "platform/util/json.h"
#include "platform/util/paths.h"

namespace plenvak {

namespace json = platform::json;

namespace {

// Three values take a few dozen bytes; more than this is no settings file of ours.
constexpr size_t settings_file_limit = 64 * 1024;

const json::Record<Settings>& settings_record() {
    // A function-local static, built on the first call and then shared, so callers may keep the
    // reference.
    static const json::Record<Settings> record{
        "struct Settings",
        {
            json::member("closeToTray", &Settings::closeToTray),
            json::member("pttEnabled", &Settings::pttEnabled),
            json::member("pttKey", &Settings::pttKey),
        },
        json::ShortArray::Defaults,
    };
    return record;
}

}  // namespace

Settings parse_settings(std::string_view bytes) {
    auto value = json::parse(bytes);
    if (!value) return Settings{};
    auto settings = json::read_record(*value, settings_record());
    // A partly read record is dropped: if one field cannot be read, the others fall back to
    // defaults with it.
    if (!settings) return Settings{};
    return std::move(*settings);
}

// The keys here must match those in settings_record, or a saved value would not be found on the
// next load. Only pttKey goes through json::quote, being free text; the flags are bare true or
// false.
std::string settings_text(const Settings& settings) {
    auto flag = [](bool b) { return b ? "true" : "false"; };
    std::string out = "{\n";
    out += std::string("  \"closeToTray\": ") + flag(settings.closeToTray) + ",\n";
    out += std::string("  \"pttEnabled\": ") + flag(settings.pttEnabled) + ",\n";
    out += "  \"pttKey\": " + json::quote(settings.pttKey) + "\n";
    out += "}";
    return out;
}

std::optional<std::filesystem::path> settings_path(
    const std::optional<std::filesystem::path>& config_dir) {
    if (!config_dir) return std::nullopt;
    return *config_dir / "desktop-settings.json";
}

Settings load_settings(const std::optional<std::filesystem::path>& path) {
    if (!path) return Settings{};
    auto bytes = platform::read_file(*path, settings_file_limit);
    if (!bytes) return Settings{};
    return parse_settings(*bytes);
}

void save_settings(const std::optional<std::filesystem::path>& path, const Settings& settings) {
    if (!path) return;
    (void)platform::write_file_atomic(*path, settings_text(settings));
}

}  // namespace plenvak
