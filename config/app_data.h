#pragma once
// The application's compiled-in data: identity, facility sections, pages, icon pixels and the
// permission tables, as the build-time generator (config/gen) emits them. Everything here is
// constant and referred to in place; build_app_context turns it into the platform's context.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/core/context.h"
#include "platform/util/json.h"
#include "platform/core/assets.h"

namespace plenvak::data {

using Texts = std::span<const std::string_view>;

struct Permission {
    std::string_view identifier;
    Texts allow;  // command names within the manifest
    Texts deny;
    bool has_scope_allow = false;
    Texts scope_allow;  // JSON texts
    bool has_scope_deny = false;
    Texts scope_deny;
};

struct Manifest {
    std::string_view key;
    bool has_default_set = false;
    Texts default_set;                        // permission references
    std::span<const Permission> permissions;  // ordered by identifier
};

// Who may call one command: a local page, or a remote page whose address matches `remote` (a
// URLPattern constructor string), in a window or web view whose label matches a glob.
struct Grant {
    bool local = true;
    std::string_view remote;
    Texts windows;
    Texts webviews;
};

struct Command {
    std::string_view name;  // full command name
    std::span<const Grant> grants;
};

// A facility section, built as a JSON value when the context is built.
struct Section {
    std::string_view key;
    platform::json::Value (*build)();
};

struct App {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view frontend_dist;
    Texts icons;
    std::span<const Section> plugins;  // in the configuration's order
    std::string_view package_name;
    std::string_view package_description;
    std::string_view package_authors;
    std::span<const platform::EmbeddedAsset> assets;
    platform::Icon default_icon;
    std::span<const Manifest> catalogue;  // ordered by key
    std::span<const Command> granted;     // ordered by name
    std::span<const Command> denied;      // ordered by name
};

extern const App app;

}  // namespace plenvak::data
