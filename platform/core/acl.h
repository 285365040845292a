#pragma once
// Permission tables and the check that every command call passes before it runs.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/util/url.h"

namespace platform::acl {

// The command by which a page fetches what a data channel carries: exempt from the check.
inline constexpr std::string_view channel_fetch_command = "plugin:__SHELL__|fetch-channel-data";

// A compiled URLPattern (constructor-string syntax), one pattern string per component.
struct UrlPattern {
    std::string text;
    std::string protocol, username, password, hostname, port, pathname, search, hash;
};

struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    std::optional<std::vector<std::string>> scope_allow;  // JSON texts
    std::optional<std::vector<std::string>> scope_deny;
    std::optional<std::vector<std::string>> platforms;
    std::optional<uint64_t> version;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct Manifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> sets;
    std::optional<std::string> global_scope_schema;
};

struct GrantEntry {
    bool local = true;  // false: remote, matched by `remote`
    std::optional<UrlPattern> remote;
    std::vector<std::string> windows;   // label glob patterns
    std::vector<std::string> webviews;  // label glob patterns
    std::optional<uint64_t> scope_id;
};

struct Tables {
    std::map<std::string, Manifest> catalogue;
    std::map<std::string, std::vector<GrantEntry>, std::less<>> granted;
    std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
    std::map<uint64_t, std::vector<std::string>> command_scopes;
    std::map<std::string, std::vector<std::string>> global_scopes;
    bool has_app_manifest = true;
};

// Who is calling: the full command name, the window's and the web view's labels, and the
// address of the calling document.
struct Call {
    std::string_view command;
    std::string_view window;
    std::string_view webview;
    std::string_view page_url;
};

// Schemes the shell serves itself: a page there is local.
inline constexpr std::string_view local_scheme = "shell";

// The grant entries that let the call through, or none when it is refused.
std::optional<std::vector<const GrantEntry*>> check(const Tables& tables, const Call& call);

// "Command {} not allowed by ACL"
std::string refusal(std::string_view command);

// Compiling and matching; a pattern that does not compile is none.
std::optional<UrlPattern> compile_pattern(std::string_view constructor_string);
bool pattern_matches(const UrlPattern& pattern, const Url& url);
bool glob_match(std::string_view pattern, std::string_view text);
// A label pattern compiles when it is not empty and does not end in an unfinished escape.
bool valid_glob(std::string_view pattern);

}  // namespace platform::acl
