#pragma once
// The permission catalogue and the granted sets, read from config/permissions and
// config/capabilities and resolved into the tables the program checks calls against.
//
// A manifest file names its key and lists "commands": each command gets two permissions,
// "allow-" and "deny-" followed by the command with "_" turned into "-". "permissions" adds
// permissions of any other shape ({"identifier", "allow", "deny", "scopeAllow", "scopeDeny"}).
// "default", when present, is the manifest's default set: permission identifiers of the
// manifest, or references "KEY:ID" to another manifest's permission or default set.
//
// A granted-set file names its window label patterns, whether local pages may call, the URL
// patterns of the remote pages that may, and its permissions: bare identifiers of the
// application's own manifest, or "KEY:ID" references.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings.h"

namespace plenvak::gen {

inline constexpr std::string_view app_manifest_key = "__app-acl__";

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    std::optional<std::vector<std::string>> scope_allow;  // JSON texts
    std::optional<std::vector<std::string>> scope_deny;
};

struct Manifest {
    std::string key;
    std::optional<std::vector<std::string>> default_set;
    std::map<std::string, Permission> permissions;
};

struct Grant {
    bool local = true;
    std::string remote;  // URLPattern constructor string when not local
    std::vector<std::string> windows;
};

struct Tables {
    std::map<std::string, Manifest> catalogue;
    std::map<std::string, std::vector<Grant>> granted;
    std::map<std::string, std::vector<Grant>> denied;
};

// The full name of a manifest's command as pages call it.
std::string command_name(std::string_view manifest_key, std::string_view command);

Tables read_tables(const std::filesystem::path& permissions_dir,
                   const std::filesystem::path& capabilities_dir, const Settings& settings);

}  // namespace plenvak::gen
