#pragma once
// The build settings the generator writes into the configuration, the permission tables and
// the start page.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace plenvak::gen {

struct Settings {
    std::string domain;
    std::string web_host;
    std::string port;         // empty: the default https port
    std::string port_suffix;  // ":PORT" or empty
    std::string web_url;
    std::string updater_pubkey;
};

// Replaces @DOMAIN@, @WEB_HOST@, @PORT@, @PORT_SUFFIX@, @WEB_URL@ and @UPDATER_PUBKEY@ in the
// string values of a configuration document. A placeholder it does not know fails the build,
// so a misspelt one cannot reach the program.
void substitute(nlohmann::ordered_json& value, const Settings& settings,
                const std::filesystem::path& origin);

// The start page names the web client's address and the bare domain.
std::string substitute_page(std::string text, const Settings& settings);

std::string read_file(const std::filesystem::path& path);

}  // namespace plenvak::gen
