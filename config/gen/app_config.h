#pragma once
// The application configuration document (identity, icon list, package information and the
// facility sections), read and checked at build time.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings.h"

namespace plenvak::gen {

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string frontend_dist;
    std::vector<std::string> icons;
    std::string package_name;
    std::string package_description;
    std::string package_authors;
    nlohmann::ordered_json plugins;  // an object: facility key to section, in document order
};

AppConfig read_app_config(const std::filesystem::path& path, const Settings& settings);

}  // namespace plenvak::gen
