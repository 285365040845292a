#pragma once
// Everything fixed when the application is built, handed to the App once at start.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/util/json.h"
#include "platform/util/semver.h"
#include "platform/core/acl.h"
#include "platform/core/assets.h"

namespace platform {

struct Icon {
    std::span<const uint8_t> rgba;  // straight alpha, rows top to bottom
    uint32_t width = 0;
    uint32_t height = 0;
};

struct Config {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string frontend_dist;
    std::vector<std::string> icons;
    bool global_page_api = true;
    // Facility sections by facility key.
    std::map<std::string, json::Value, std::less<>> plugins;

    const json::Value* plugin(std::string_view key) const;
};

struct PackageInfo {
    std::string name;
    Semver version;
    std::string_view authors;
    std::string_view description;
    std::string_view crate_name;
};

enum class PagePattern { Plain };

struct Context {
    Config config;
    std::unique_ptr<AssetStore> assets;
    Icon default_icon;
    std::optional<Icon> app_icon;
    std::optional<Icon> tray_icon;
    PackageInfo package;
    PagePattern pattern = PagePattern::Plain;
    acl::Tables acl;
    // Scripts run at the start of every top-level document of every window, in order.
    std::vector<std::string_view> page_api_scripts;
};

}  // namespace platform
