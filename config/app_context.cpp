#include "config/app_context.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "config/app_data.h"
#include "platform/facilities/autostart.h"
#include "platform/facilities/deep_link.h"
#include "platform/facilities/dialog.h"
#include "platform/facilities/global_shortcut.h"
#include "platform/facilities/notification.h"
#include "platform/facilities/opener.h"
#include "platform/facilities/process.h"
#include "platform/facilities/updater.h"
#include "platform/facilities/window_state.h"
#include "platform/webview/page_api.h"

namespace plenvak {
namespace {

// Aborts instead of returning, so callers may use the checked value right after the test, as
// build_app_context does with *version.
[[noreturn]] void programming_error(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

std::vector<std::string> to_strings(data::Texts texts) {
    return {texts.begin(), texts.end()};
}

// Keeps an absent scope apart from an empty one: present with no texts gives an empty list, not
// nullopt.
std::optional<std::vector<std::string>> optional_strings(bool present, data::Texts texts) {
    if (!present) return std::nullopt;
    return to_strings(texts);
}

std::map<std::string, platform::acl::Manifest> build_catalogue() {
    std::map<std::string, platform::acl::Manifest> catalogue;
    for (const auto& m : data::app.catalogue) {
        platform::acl::Manifest manifest;
        if (m.has_default_set) {
            manifest.default_set =
                platform::acl::PermissionSet{"default", "", to_strings(m.default_set)};
        }
        for (const auto& p : m.permissions) {
            platform::acl::Permission permission;
            permission.identifier = std::string(p.identifier);
            permission.allow = to_strings(p.allow);
            permission.deny = to_strings(p.deny);
            permission.scope_allow = optional_strings(p.has_scope_allow, p.scope_allow);
            permission.scope_deny = optional_strings(p.has_scope_deny, p.scope_deny);
            // The map's pair builds its key before its value, so the identifier is copied before
            // the permission that holds it is moved.
            manifest.permissions.emplace(permission.identifier, std::move(permission));
        }
        catalogue.emplace(std::string(m.key), std::move(manifest));
    }
    return catalogue;
}

// Checks every glob and returns the texts unchanged; an empty list passes and stays empty.
std::vector<std::string> label_patterns(data::Texts patterns, std::string_view command) {
    for (auto p : patterns) {
        if (!platform::acl::valid_glob(p)) {
            programming_error("label pattern \"" + std::string(p) + "\" of " +
                              std::string(command) + " does not compile");
        }
    }
    return to_strings(patterns);
}

// Patterns are compiled here, once; the check never compiles anything.
std::map<std::string, std::vector<platform::acl::GrantEntry>, std::less<>> build_commands(
    std::span<const data::Command> commands) {
    // The transparent std::less<> lets the table be searched by string_view without building a
    // std::string.
    std::map<std::string, std::vector<platform::acl::GrantEntry>, std::less<>> table;
    for (const auto& c : commands) {
        std::vector<platform::acl::GrantEntry> entries;
        for (const auto& g : c.grants) {
            platform::acl::GrantEntry e;
            e.local = g.local;
            // Only a remote grant has an address to compile; for a local one g.remote is not read.
            if (!g.local) {
                e.remote = platform::acl::compile_pattern(g.remote);
                if (!e.remote) {
                    programming_error("URL pattern \"" + std::string(g.remote) + "\" of " +
                                      std::string(c.name) + " does not compile");
                }
            }
            e.windows = label_patterns(g.windows, c.name);
            e.webviews = label_patterns(g.webviews, c.name);
            entries.push_back(std::move(e));
        }
        table.emplace(std::string(c.name), std::move(entries));
    }
    return table;
}

}  // namespace

// Returns the base type, so build_app_context takes this store or any other AssetStore alike.
std::unique_ptr<platform::AssetStore> embedded_assets() {
    return std::make_unique<platform::EmbeddedAssets>(data::app.assets);
}

platform::Context build_app_context(std::unique_ptr<platform::AssetStore> assets) {
    platform::Config config;
    config.product_name = std::string(data::app.product_name);
    config.version = std::string(data::app.version);
    config.identifier = std::string(data::app.identifier);
    config.frontend_dist = std::string(data::app.frontend_dist);
    config.icons = to_strings(data::app.icons);
    config.global_page_api = true;
    // Each section carries a function rather than a finished value; calling it here builds the
    // JSON.
    for (const auto& section : data::app.plugins) {
        config.plugins.emplace(std::string(section.key), section.build());
    }
    std::unique_ptr<platform::AssetStore> store = std::move(assets);

    platform::PackageInfo package;
    package.name = std::string(data::app.product_name);
    auto version = platform::parse_semver(data::app.version);
    if (!version) {
        programming_error("the version \"" + std::string(data::app.version) +
                          "\" is not a semantic version");
    }
    package.version = std::move(*version);
    package.authors = data::app.package_authors;
    package.description = data::app.package_description;
    package.crate_name = data::app.package_name;

    platform::acl::Tables tables;
    tables.catalogue = build_catalogue();
    // Granted and denied stay two separate tables, so a command named in both is kept in both;
    // nothing is weighed here.
    tables.granted = build_commands(data::app.granted);
    tables.denied = build_commands(data::app.denied);
    // Holds because read_tables in the generator refuses a catalogue without the application's own
    // manifest.
    tables.has_app_manifest = true;

    platform::Context context;
    context.config = std::move(config);
    context.package = std::move(package);
    context.default_icon = data::app.default_icon;
    context.pattern = platform::PagePattern::Plain;
    context.acl = std::move(tables);
    context.assets = std::move(store);
    // The core page API first, then one script for each facility, by the facility's name
    // (the scripts are independent of each other, so their order carries no meaning).
    context.page_api_scripts = {
        platform::page_api_script(),
        platform::autostart_page_script(),
        platform::deep_link_page_script(),
        platform::dialog_page_script(),
        platform::global_shortcut_page_script(),
        platform::notification_page_script(),
        platform::opener_page_script(),
        platform::process_page_script(),
        platform::updater_page_script(),
        platform::window_state_page_script(),
    };
    return context;
}

// Takes ownership of the store and writes through the reference, so result must outlive the thread
// and be read only after the join.
void app_context_thread(std::unique_ptr<platform::AssetStore> assets,
                        std::optional<platform::Context>& result) {
    result = build_app_context(std::move(assets));
}

}  // namespace plenvak
