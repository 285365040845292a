/*
 * Checks which commands a window may call from which page, against the program's own access tables
 * and against small tables built by hand. The fixture builds the application context once for its
 * suite, and its tests read the catalogue of permissions, the grants resolved from it and the
 * decisions for a command, window label and URL. The command lists at the top are the expectation
 * several tests share, so a command that is added or removed has to change there and in the fixed
 * totals. The later suites need no context: they cover the refusal text, denials, URL patterns and
 * label globs.
 */
#include "platform/core/acl.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "build_settings.h"
#include "config/app_context.h"
#include "platform/util/json.h"

namespace {

namespace acl = platform::acl;
namespace build = plenvak::build;

const std::string web = "https://" + std::string(build::web_host) + std::string(build::port_suffix);
const std::string bare = "https://" + std::string(build::domain) + std::string(build::port_suffix);

// Command names are written as a call sends them, with underscores. The permission identifiers use
// dashes instead, and the manifest test converts between the two.
const std::vector<std::string> main_app_commands = {
    "capture_key",  "capture_sources", "capture_start", "capture_stop",   "capture_thumbs",
    "desktop_info", "desktop_set",     "notify",        "set_fullscreen", "set_in_call",
    "set_keys",     "set_ptt",         "toast_push",    "trim_memory"};
// Bare names, as the allow lists of the notification permissions hold them; a call adds the
// "plugin:notification|" prefix. "notify" is an application command too, and the prefix is what
// keeps the two apart in the granted table.
const std::vector<std::string> notification_commands = {"batch",
                                                        "cancel",
                                                        "check_permissions",
                                                        "create_channel",
                                                        "delete_channel",
                                                        "get_active",
                                                        "get_pending",
                                                        "is_permission_granted",
                                                        "list_channels",
                                                        "notify",
                                                        "permission_state",
                                                        "register_action_types",
                                                        "register_listener",
                                                        "remove_active",
                                                        "remove_listener",
                                                        "request_permission",
                                                        "show"};
// Full names, prefix included, unlike the notification list. These are granted to local pages
// alone, so each has one entry in the granted table where a main command has three.
const std::vector<std::string> toasts_commands = {
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    "toast_click",       "toast_close",          "toast_hover",         "toast_list"};

// Gives 14 application commands and 17 prefixed notification commands, 31 distinct names. The
// totals in the granted table test rest on that number.
std::vector<std::string> main_commands() {
    std::vector<std::string> all = main_app_commands;
    for (const auto& c : notification_commands) all.push_back("plugin:notification|" + c);
    return all;
}

// The tables exactly as the program builds them.
class Tables : public ::testing::Test {
  protected:
    // GoogleTest runs this once before the first test of the suite, so the tests share one
    // context. They reach the tables through a const reference, which is valid until the suite is
    // torn down.
    static void SetUpTestSuite() {
        context = new platform::Context(plenvak::build_app_context(plenvak::embedded_assets()));
    }
    // Clearing the pointer leaves nothing dangling if the suite is set up again, as happens when
    // GoogleTest repeats a run in the same process.
    static void TearDownTestSuite() {
        delete context;
        context = nullptr;
    }
    static const acl::Tables& tables() { return context->acl; }
    // The window's label also serves as the webview's label. The call counts as allowed when there
    // is an answer at all, even an empty list of entries, which is what the data-channel fetch
    // gets.
    static bool allowed(std::string_view command, std::string_view window, std::string_view url) {
        return acl::check(tables(), {command, window, window, url}).has_value();
    }
    static platform::Context* context;
};
platform::Context* Tables::context = nullptr;

TEST_F(Tables, CatalogueHoldsTwentyManifests) {
    // An absent default_set means the manifest has no default set, while 0 means it has one with
    // no members, as "global-shortcut" does.
    struct Expected {
        std::string key;
        size_t permissions;
        std::optional<size_t> default_set;
    };
    // The rows must stay in the catalogue's own key order, because the loop below walks both side
    // by side. That is byte order: "__app-acl__" comes first since an underscore sorts before
    // lower-case letters, and "core" comes before "core:app".
    const std::vector<Expected> expected = {
        {"__app-acl__", 36, std::nullopt},
        {"autostart", 6, 3},
        {"core", 0, 9},
        {"core:app", 36, 8},
        {"core:event", 8, 4},
        {"core:image", 10, 5},
        {"core:menu", 44, 22},
        {"core:path", 18, 9},
        {"core:resources", 2, 1},
        {"core:tray", 32, 16},
        {"core:webview", 36, 4},
        {"core:window", 158, 28},
        {"deep-link", 8, 1},
        {"dialog", 10, 3},
        {"global-shortcut", 10, 0},
        {"notification", 34, 17},
        {"opener", 7, 3},
        {"process", 4, 2},
        {"updater", 8, 4},
        {"window-state", 6, 3},
    };
    const auto& catalogue = tables().catalogue;
    // Stops the test on a size mismatch, as the iterator would otherwise run past the end of a
    // shorter catalogue.
    ASSERT_EQ(catalogue.size(), expected.size());
    auto it = catalogue.begin();
    for (const auto& e : expected) {
        ASSERT_EQ(it->first, e.key);
        const auto& m = it->second;
        EXPECT_EQ(m.permissions.size(), e.permissions) << e.key;
        // This has to be an ASSERT: once both sides agree, a default set in the manifest
        // guarantees that the expected count read below exists.
        ASSERT_EQ(m.default_set.has_value(), e.default_set.has_value()) << e.key;
        if (m.default_set) {
            EXPECT_EQ(m.default_set->identifier, "default");
            EXPECT_EQ(m.default_set->description, "");
            EXPECT_EQ(m.default_set->permissions.size(), *e.default_set) << e.key;
            // Every member of a set names a permission of its manifest or another set.
            for (const auto& member : m.default_set->permissions) {
                // A colon marks a reference to a set of another manifest, such as
                // "core:path:default", which cannot be looked up here. That is why "core" can have
                // nine members and no permissions of its own.
                if (member.find(':') == std::string::npos) {
                    EXPECT_TRUE(m.permissions.contains(member)) << e.key << " " << member;
                }
            }
        }
        EXPECT_TRUE(m.sets.empty());
        EXPECT_FALSE(m.global_scope_schema);
        for (const auto& [id, p] : m.permissions) {
            EXPECT_EQ(id, p.identifier);
            EXPECT_FALSE(p.description);
            EXPECT_FALSE(p.platforms);
            EXPECT_FALSE(p.version);
            EXPECT_FALSE(p.scope_deny);
            // The comparison works both ways: the one named opener permission must carry an allow
            // scope, and a scope on another permission fails as well.
            EXPECT_EQ(p.scope_allow.has_value(), e.key == "opener" && id == "allow-default-urls")
                << e.key << " " << id;
        }
        ++it;
    }
}

TEST_F(Tables, DefaultSetsAreTheOnesNamed) {
    const auto& c = tables().catalogue;
    // Compared as a vector, so the order of the nine members counts here. The event and
    // notification members below go through sets, where order does not matter.
    EXPECT_EQ(c.at("core").default_set->permissions,
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
    std::set<std::string> event(c.at("core:event").default_set->permissions.begin(),
                                c.at("core:event").default_set->permissions.end());
    EXPECT_EQ(event, (std::set<std::string>{"allow-emit", "allow-emit-to", "allow-listen",
                                            "allow-unlisten"}));
    // Follows each member of the default set to its permission and collects the command that
    // permission allows. The result must equal the notification list above, which ties the
    // permission identifiers to real command names.
    std::set<std::string> notification;
    for (const auto& id : c.at("notification").default_set->permissions) {
        const auto& p = c.at("notification").permissions.at(id);
        // Guards the read of the first element below, and also keeps a permission from allowing a
        // second command that this test would not collect.
        ASSERT_EQ(p.allow.size(), 1u) << id;
        notification.insert(p.allow[0]);
    }
    EXPECT_EQ(notification,
              std::set<std::string>(notification_commands.begin(), notification_commands.end()));
    EXPECT_EQ(c.at("deep-link").default_set->permissions,
              std::vector<std::string>{"allow-get-current"});
    EXPECT_TRUE(c.at("global-shortcut").default_set->permissions.empty());
}

TEST_F(Tables, OpenerDefaultScopeAdmitsFourSchemes) {
    // This permission allows and denies no command by itself; it contributes nothing but its
    // scope.
    const auto& p = tables().catalogue.at("opener").permissions.at("allow-default-urls");
    EXPECT_TRUE(p.allow.empty());
    EXPECT_TRUE(p.deny.empty());
    ASSERT_TRUE(p.scope_allow);
    std::vector<std::string> urls;
    // Scope entries are kept as JSON text, so each is parsed first. It must be an object with
    // "url" as its sole member, as in {"url":"tel:*"}, and an extra member fails the size check.
    for (const auto& text : *p.scope_allow) {
        auto v = platform::json::parse(text);
        ASSERT_TRUE(v) << text;
        ASSERT_TRUE(v->is_object());
        ASSERT_EQ(v->obj.size(), 1u) << text;
        ASSERT_NE(v->find("url"), nullptr) << text;
        urls.push_back(v->find("url")->s);
    }
    EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST_F(Tables, AppManifestHasAnAllowAndADenyPerCommand) {
    // The manifest covers the commands of both windows, so the four toast commands join the main
    // ones here. The event commands are left out because they belong to "core:event".
    const auto& m = tables().catalogue.at("__app-acl__");
    std::vector<std::string> commands = main_app_commands;
    for (const char* c : {"toast_click", "toast_close", "toast_hover", "toast_list"}) {
        commands.push_back(c);
    }
    // Two permissions for each of the 18 commands make 36, the count the catalogue test expects
    // for this manifest, so it has no room for others.
    ASSERT_EQ(commands.size(), 18u);
    for (const auto& c : commands) {
        // For example, "set_in_call" is looked up as "allow-set-in-call" and "deny-set-in-call",
        // while the command inside the permission keeps its underscores.
        std::string dashed = c;
        std::replace(dashed.begin(), dashed.end(), '_', '-');
        const auto& allow = m.permissions.at("allow-" + dashed);
        EXPECT_EQ(allow.allow, std::vector<std::string>{c});
        EXPECT_TRUE(allow.deny.empty());
        const auto& deny = m.permissions.at("deny-" + dashed);
        EXPECT_TRUE(deny.allow.empty());
        EXPECT_EQ(deny.deny, std::vector<std::string>{c});
    }
}

TEST_F(Tables, GrantedTableResolvesBothSets) {
    const auto& granted = tables().granted;
    // 31 main commands and 8 for the toasts window. Since the loops below find all of those names,
    // the size also proves that nothing else is granted.
    ASSERT_EQ(granted.size(), 39u);
    EXPECT_TRUE(tables().denied.empty());
    EXPECT_TRUE(tables().command_scopes.empty());
    EXPECT_TRUE(tables().global_scopes.empty());
    EXPECT_TRUE(tables().has_app_manifest);

    // Totals over all entries, counted in the last loop: window and webview labels, and entries
    // with a remote pattern.
    size_t labels = 0, urls = 0;
    for (const auto& c : main_commands()) {
        ASSERT_TRUE(granted.contains(c)) << c;
        const auto& entries = granted.find(c)->second;
        // The order of the entries is part of the expectation: local pages, then the web client's
        // host, then the bare domain. Stopping here on a wrong size keeps the indexing below in
        // range.
        ASSERT_EQ(entries.size(), 3u) << c;
        EXPECT_TRUE(entries[0].local);
        EXPECT_FALSE(entries[0].remote);
        ASSERT_FALSE(entries[1].local);
        ASSERT_TRUE(entries[1].remote);
        EXPECT_EQ(entries[1].remote->text, web + "/*");
        ASSERT_FALSE(entries[2].local);
        ASSERT_TRUE(entries[2].remote);
        EXPECT_EQ(entries[2].remote->text, bare + "/*");
    }
    for (const auto& c : toasts_commands) {
        ASSERT_TRUE(granted.contains(c)) << c;
        const auto& entries = granted.find(c)->second;
        ASSERT_EQ(entries.size(), 1u) << c;
        EXPECT_TRUE(entries[0].local);
    }
    std::set<std::string> main_set;
    for (const auto& c : main_commands()) main_set.insert(c);
    for (const auto& [name, entries] : granted) {
        for (const auto& e : entries) {
            // A name outside the main set is expected under "toasts". No stranger can slip through
            // that way, as the size check has already ruled out further names.
            EXPECT_EQ(e.windows,
                      std::vector<std::string>{main_set.contains(name) ? "main" : "toasts"})
                << name;
            EXPECT_TRUE(e.webviews.empty());
            EXPECT_FALSE(e.scope_id);
            labels += e.windows.size() + e.webviews.size();
            urls += e.remote ? 1 : 0;
        }
    }
    // 31 main commands with three entries and 8 toast commands with one, each entry with a single
    // label: 31 * 3 + 8 = 101.
    EXPECT_EQ(labels, 101u);
    // Two remote entries for each main command, the web client and the bare domain: 31 * 2 = 62.
    EXPECT_EQ(urls, 62u);
}

TEST_F(Tables, CompiledRemotePatternsTakeOnlyTheConfiguredPort) {
    // Entry 1 is the web client's host, by the order checked in the granted table test. The
    // pattern text names no query, fragment or credentials, so those components come out as "*".
    const auto& pattern = *tables().granted.find("toast_push")->second[1].remote;
    EXPECT_EQ(pattern.protocol, "https");
    EXPECT_EQ(pattern.hostname, build::web_host);
    EXPECT_EQ(pattern.port, build::port);
    EXPECT_EQ(pattern.pathname, "/*");
    EXPECT_EQ(pattern.search, "*");
    EXPECT_EQ(pattern.hash, "*");
    EXPECT_EQ(pattern.username, "*");
    EXPECT_EQ(pattern.password, "*");
}

struct CallCase {
    std::string command;
    std::string window;
    std::string url;
    bool allowed;
};

TEST_F(Tables, DecidesCallsByWindowAndOrigin) {
    const std::string host = std::string(build::web_host);
    // A port the build does not use: 8443 when none is configured, otherwise 443, the https
    // default that a URL parser drops from the address.
    const std::string other_port = build::port.empty() ? ":8443" : ":443";
    // The web client's address inside the query must not influence the decision; the page still
    // counts as local because of its scheme.
    const std::string local = "shell://localhost/index.html?next=" + web + "%2F";
    const std::vector<CallCase> cases = {
        // The web client's host and the bare domain, over https, any path, query, fragment.
        {"toast_push", "main", web + "/", true},
        {"toast_push", "main", web, true},
        {"toast_push", "main", web + "/channels/42?tab=voice&x=%20#join/abc", true},
        {"toast_push", "main", bare + "/", true},
        {"desktop_info", "main", bare + "/download/?x#y", true},
        {"plugin:notification|notify", "main", web + "/", true},
        {"toast_push", "main", "https://user:pw@" + host + std::string(build::port_suffix) + "/",
         true},
        // Other hosts, schemes and ports.
        {"toast_push", "main",
         "https://other." + std::string(build::domain) + std::string(build::port_suffix) + "/",
         false},
        {"toast_push", "main", "https://app." + host + std::string(build::port_suffix) + "/",
         false},
        {"toast_push", "main",
         "https://" + host + ".evil.example" + std::string(build::port_suffix) + "/", false},
        {"toast_push", "main", "http://" + host + std::string(build::port_suffix) + "/", false},
        {"toast_push", "main", "wss://" + host + std::string(build::port_suffix) + "/", false},
        {"toast_push", "main", "https://" + host + other_port + "/", false},
        {"toast_push", "main", "https://" + std::string(build::domain) + other_port + "/", false},
        {"toast_push", "main", "about:blank", false},
        {"toast_push", "main", "data:text/html,<p>hi</p>", false},
        {"toast_push", "main", "http://shell.localhost/index.html", false},
        {"toast_push", "main", "not a url", false},
        {"toast_push", "main", "", false},
        // Local pages, whatever host follows the scheme.
        {"toast_push", "main", local, true},
        {"toast_push", "main", "shell://localhost", true},
        {"toast_push", "main", "shell://otherhost/x", true},
        // Labels are matched whole and case-sensitively.
        {"toast_push", "Main", local, false},
        {"toast_push", "MAIN", web + "/", false},
        {"toast_push", "other", local, false},
        {"toast_push", "", local, false},
        {"toast_push", "main2", local, false},
        {"toast_list", "Toasts", "shell://localhost/toast.html", false},
        // Each window gets only its own set.
        {"toast_push", "toasts", "shell://localhost/toast.html", false},
        {"desktop_info", "toasts", "shell://localhost/toast.html", false},
        {"plugin:notification|is_permission_granted", "toasts", "shell://localhost/toast.html",
         false},
        {"toast_list", "main", local, false},
        {"toast_click", "main", web + "/", false},
        {"plugin:event|listen", "main", local, false},
        {"plugin:event|listen", "main", web + "/", false},
        {"plugin:event|listen", "toasts", "shell://localhost/toast.html", true},
        {"plugin:event|listen", "toasts", web + "/", false},
        {"toast_list", "toasts", web + "/", false},
        {"toast_hover", "toasts", "shell://localhost/toast.html", true},
        // Nothing else is granted to anyone.
        {"plugin:dialog|message", "main", local, false},
        {"plugin:dialog|message", "toasts", "shell://localhost/toast.html", false},
        {"plugin:opener|open_url", "main", web + "/", false},
        {"plugin:window|set_size", "main", local, false},
        {"plugin:updater|check", "main", local, false},
        {"deny-toast-push", "main", local, false},
        // Names match exactly.
        {"toast_pus", "main", local, false},
        {"Toast_push", "main", local, false},
        {"TOAST_PUSH", "main", local, false},
        {"toast_push ", "main", local, false},
        {"plugin:notification|Notify", "main", local, false},
        {"plugin:core:notification|notify", "main", local, false},
        {"", "main", local, false},
        // The data-channel fetch passes in either window, from any page.
        {std::string(acl::channel_fetch_command), "main", web + "/", true},
        {std::string(acl::channel_fetch_command), "toasts", "shell://localhost/toast.html", true},
        {std::string(acl::channel_fetch_command), "main", "about:blank", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allowed(c.command, c.window, c.url), c.allowed)
            << c.command << " from " << c.window << " at " << c.url;
    }
}

TEST_F(Tables, TheDefaultPortMatchesOnlyWithoutAConfiguredPort) {
    const std::string host = std::string(build::web_host);
    bool release = build::port.empty();
    EXPECT_EQ(allowed("toast_push", "main", "https://" + host + "/"), release);
    EXPECT_EQ(allowed("toast_push", "main", "https://" + host + ":443/"), release);
    EXPECT_EQ(allowed("toast_push", "main", "https://" + std::string(build::domain) + "/"),
              release);
}

// Goes through the whole lists, where the case table above samples them: a main command passes
// from all three origins and fails in the toasts window, and a toast command does the reverse for
// local pages.
TEST_F(Tables, LocalStartPageMayCallEveryMainCommand) {
    const std::string local = "shell://localhost/index.html?next=x";
    for (const auto& c : main_commands()) {
        EXPECT_TRUE(allowed(c, "main", local)) << c;
        EXPECT_TRUE(allowed(c, "main", web + "/")) << c;
        EXPECT_TRUE(allowed(c, "main", bare + "/")) << c;
        EXPECT_FALSE(allowed(c, "toasts", "shell://localhost/toast.html")) << c;
    }
    for (const auto& c : toasts_commands) {
        EXPECT_TRUE(allowed(c, "toasts", "shell://localhost/toast.html")) << c;
        EXPECT_FALSE(allowed(c, "main", local)) << c;
    }
}

// A successful check returns pointers to the grants that applied, not just a yes. One of the three
// entries for "set_ptt" fits a given page, so the list has one element.
TEST_F(Tables, AnswersTheEntriesThatMatched) {
    auto local = acl::check(tables(), {"set_ptt", "main", "main", "shell://localhost/"});
    ASSERT_TRUE(local);
    ASSERT_EQ(local->size(), 1u);
    EXPECT_TRUE((*local)[0]->local);

    // The bare domain has to pick its own entry and not the web client's, which the pattern text
    // tells apart.
    auto remote = acl::check(tables(), {"set_ptt", "main", "main", bare + "/x"});
    ASSERT_TRUE(remote);
    ASSERT_EQ(remote->size(), 1u);
    ASSERT_TRUE((*remote)[0]->remote);
    EXPECT_EQ((*remote)[0]->remote->text, bare + "/*");

    // The label "x" is granted nothing and the empty URL does not parse, yet the call passes: this
    // command is let through without a grant, hence the empty list.
    auto fetch = acl::check(tables(), {acl::channel_fetch_command, "x", "x", ""});
    ASSERT_TRUE(fetch);
    EXPECT_TRUE(fetch->empty());
}

// The text repeats the name unchanged, prefix and letter case included.
TEST(Refusal, NamesTheCommandAsSent) {
    EXPECT_EQ(acl::refusal("plugin:event|listen"),
              "Command plugin:event|listen not allowed by ACL");
    EXPECT_EQ(acl::refusal("Toast_Push"), "Command Toast_Push not allowed by ACL");
}

// A deny entry refuses a call that a grant would let through.
TEST(Check, DeniedTableWinsOverGrants) {
    acl::Tables t;
    // The fields are, in order: local, remote pattern, window labels, webview labels and scope id.
    t.granted["x"] = {acl::GrantEntry{true, std::nullopt, {"main"}, {}, std::nullopt}};
    t.denied["x"] = {acl::GrantEntry{true, std::nullopt, {"main"}, {}, std::nullopt}};
    EXPECT_FALSE(acl::check(t, {"x", "main", "main", "shell://localhost/"}));
    // "y" is in neither table, so a command without a grant is refused even though no denial names
    // it.
    EXPECT_FALSE(acl::check(t, {"y", "main", "main", "shell://localhost/"}));
    // The same call passes once the denial is gone, which shows that the denial caused the first
    // refusal and not a faulty grant.
    t.denied.clear();
    EXPECT_TRUE(acl::check(t, {"x", "main", "main", "shell://localhost/"}));
}

// The grant lists no window label. The second call has the labels swapped and is refused, so a
// window named "pane-1" does not satisfy a pattern meant for webviews.
TEST(Check, WebviewLabelAloneCanMatch) {
    acl::Tables t;
    t.granted["x"] = {acl::GrantEntry{true, std::nullopt, {}, {"pane-*"}, std::nullopt}};
    EXPECT_TRUE(acl::check(t, {"x", "main", "pane-1", "shell://localhost/"}));
    EXPECT_FALSE(acl::check(t, {"x", "pane-1", "main", "shell://localhost/"}));
}

// Covers how a pattern text is split into components and what a missing component becomes. The
// original text is kept as written, upper case included, while the host is lowered.
TEST(Pattern, CompilesTheConstructorString) {
    struct Case {
        std::string text;
        std::string hostname, port, pathname, search, hash;
    };
    // A path that is absent or just "/" becomes "*", and so does an empty query or fragment, as in
    // "/a?#". The default port 443 is dropped, so ":443" compiles to an empty port, while 8443
    // stays.
    const std::vector<Case> cases = {
        {"https://app.example.com/*", "app.example.com", "", "/*", "*", "*"},
        {"https://App.Example.COM/*", "app.example.com", "", "/*", "*", "*"},
        {"https://example.com", "example.com", "", "*", "*", "*"},
        {"https://example.com/", "example.com", "", "*", "*", "*"},
        {"https://example.com:443/*", "example.com", "", "/*", "*", "*"},
        {"https://example.com:8443/*", "example.com", "8443", "/*", "*", "*"},
        {"https://example.com/a?b=1#c", "example.com", "", "/a", "b=1", "c"},
        {"https://example.com/a?#", "example.com", "", "/a", "*", "*"},
        {"https://*.example.com/*", "*.example.com", "", "/*", "*", "*"},
    };
    for (const auto& c : cases) {
        auto p = acl::compile_pattern(c.text);
        ASSERT_TRUE(p) << c.text;
        EXPECT_EQ(p->text, c.text);
        EXPECT_EQ(p->protocol, "https") << c.text;
        EXPECT_EQ(p->hostname, c.hostname) << c.text;
        EXPECT_EQ(p->port, c.port) << c.text;
        EXPECT_EQ(p->pathname, c.pathname) << c.text;
        EXPECT_EQ(p->search, c.search) << c.text;
        EXPECT_EQ(p->hash, c.hash) << c.text;
        EXPECT_EQ(p->username, "*");
        EXPECT_EQ(p->password, "*");
    }
    // Refused are texts without a scheme, "//" or host, ports that are out of range or not
    // numeric, a space, a backslash, and the named groups, alternatives, repeats and braces of
    // fuller pattern syntax. The star is the one wildcard the accepted cases use.
    for (const char* bad :
         {"", "example.com/*", "https:example.com", "https:///x", "https://example.com:99999/",
          "https://example.com:12ab/", "https://example.com/:id", "https://example.com/(a|b)",
          "https://example.com/a+", "https://exa{m}ple.com/", "ht tp://x/",
          "https://example.com/\\"}) {
        EXPECT_FALSE(acl::compile_pattern(bad)) << bad;
    }
}

TEST(Pattern, MatchesEveryComponent) {
    // A pattern or URL that does not parse also gives false, so the texts of the negative cases
    // must be valid for those cases to test matching.
    auto matches = [](const char* pattern, const char* url) {
        auto p = acl::compile_pattern(pattern);
        auto u = platform::parse_url(url);
        return p && u && acl::pattern_matches(*p, *u);
    };
    EXPECT_TRUE(matches("https://example.com/*", "https://example.com/a/b?c#d"));
    EXPECT_TRUE(matches("https://example.com/*", "https://EXAMPLE.com"));
    // The explicit default port disappears in parsing the URL, so it equals the empty port of the
    // pattern; 444 does not.
    EXPECT_TRUE(matches("https://example.com/*", "https://example.com:443/"));
    EXPECT_FALSE(matches("https://example.com/*", "https://example.com:444/"));
    EXPECT_TRUE(matches("https://example.com:444/*", "https://example.com:444/"));
    EXPECT_FALSE(matches("https://example.com:444/*", "https://example.com/"));
    EXPECT_FALSE(matches("https://example.com/*", "http://example.com/"));
    EXPECT_FALSE(matches("https://example.com/*", "https://www.example.com/"));
    EXPECT_FALSE(matches("https://example.com/*", "https://example.com.evil/"));
    // A star in the host spans several labels, here "a.b". The dot after it is literal, so the
    // bare "example.com" does not match.
    EXPECT_TRUE(matches("https://*.example.com/*", "https://a.b.example.com/"));
    EXPECT_FALSE(matches("https://*.example.com/*", "https://example.com/"));
    EXPECT_TRUE(matches("https://example.com/a/*", "https://example.com/a/b"));
    // The path is matched from its start, so "/a/" further inside does not count.
    EXPECT_FALSE(matches("https://example.com/a/*", "https://example.com/b/a/"));
    // A query given in the pattern must match exactly, while the fragment it leaves out accepts
    // "#f".
    EXPECT_TRUE(matches("https://example.com/a?x=1", "https://example.com/a?x=1#f"));
    EXPECT_FALSE(matches("https://example.com/a?x=1", "https://example.com/a?x=2"));
}

TEST(Glob, MatchesWholeLabelsCaseSensitively) {
    struct Case {
        const char* pattern;
        const char* label;
        bool match;
    };
    const std::vector<Case> cases = {
        {"main", "main", true},    {"main", "Main", false},  {"main", "mai", false},
        {"main", "mainx", false},  {"main", "xmain", false}, {"main", "", false},
        {"ma?n", "main", true},    {"ma?n", "man", false},   {"m*", "m", true},
        {"m*", "main", true},      {"*", "", true},          {"*in", "main", true},
        {"*a*n", "main", true},    {"*a*x", "main", false},  {"t?asts", "toasts", true},
        {"\\*", "*", true},        {"\\*", "a", false},      {"a\\?", "a?", true},
        {"a\\?", "ab", false},     {"?", "ü", true},         {"??", "ü", false},
        {"main\\", "main", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(acl::glob_match(c.pattern, c.label), c.match) << c.pattern << " ~ " << c.label;
    }
    // Validity is a separate question from matching: an empty pattern and one that ends in a lone
    // backslash are refused as globs.
    EXPECT_TRUE(acl::valid_glob("main"));
    EXPECT_FALSE(acl::valid_glob(""));
    EXPECT_FALSE(acl::valid_glob("main\\"));
}

}  // namespace
