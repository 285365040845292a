/*
 * Builds the permission catalogue and the tables of granted and denied commands from two
 * directories of JSON files. read_tables loads the manifests first, because a reference may name
 * any of them, then checks the default sets and finally applies each capability file. There,
 * read_capability has resolve turn references into permissions, maps their commands to full names
 * and appends the file's grants to each command's entries. resolve hands out pointers into the
 * catalogue, so its entries must stay in place while those are in use. Refused input ends in fail,
 * which must not return.
 */
#include "catalogue.h"

#include <algorithm>
#include <set>

#include "fail.h"
#include "json_file.h"

namespace plenvak::gen {
namespace {

using nlohmann::ordered_json;

std::vector<std::filesystem::path> json_files(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting fixes the order in which grants are appended, and so
    // the order of each command's entries.
    std::sort(files.begin(), files.end());
    if (files.empty()) fail(dir.string() + ": no .json files");
    return files;
}

// An empty list passes even when the key is required, so read_capability checks "windows" for
// emptiness itself.
std::vector<std::string> strings(const ordered_json& object, const char* key,
                                 const std::filesystem::path& path, bool required) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (required) fail(path.string() + ": missing \"" + key + "\"");
        return {};
    }
    if (!it->is_array()) fail(path.string() + ": \"" + key + "\" must be a list");
    std::vector<std::string> out;
    for (const auto& v : *it) {
        if (!v.is_string() || v.get<std::string>().empty()) {
            fail(path.string() + ": \"" + key + "\" must list non-empty strings");
        }
        out.push_back(v.get<std::string>());
    }
    return out;
}

std::optional<std::vector<std::string>> scope(const ordered_json& object, const char* key,
                                              const std::filesystem::path& path) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (!it->is_array()) fail(path.string() + ": \"" + key + "\" must be a list");
    std::vector<std::string> out;
    // dump keeps a value of any type as JSON text, so a string is stored with its quotes.
    for (const auto& v : *it) out.push_back(v.dump());
    return out;
}

std::string kebab(std::string s) {
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
}

// A colon would be cut by split_reference, and "default" would be taken by resolve for the set, so
// neither can appear as a permission's own name.
void add_permission(Manifest& m, Permission p, const std::filesystem::path& path) {
    // Copied first, as p is moved into the map before the second message needs the name.
    std::string id = p.identifier;
    if (id.find(':') != std::string::npos || id == "default") {
        fail(path.string() + ": permission identifier \"" + id + "\" is reserved");
    }
    if (!m.permissions.emplace(id, std::move(p)).second) {
        fail(path.string() + ": permission \"" + id + "\" defined twice");
    }
}

Manifest read_manifest(const std::filesystem::path& path) {
    ordered_json doc = read_json(path);
    if (!doc.is_object()) fail(path.string() + ": must be an object");
    Manifest m;
    auto key = doc.find("key");
    if (key == doc.end() || !key->is_string() || key->get<std::string>().empty()) {
        fail(path.string() + ": missing \"key\"");
    }
    m.key = key->get<std::string>();
    // set_ptt yields allow-set-ptt and deny-set-ptt; a command listed twice, or a_b beside a-b,
    // yields equal identifiers and fails.
    for (const auto& command : strings(doc, "commands", path, true)) {
        add_permission(m, {"allow-" + kebab(command), {command}, {}, {}, {}}, path);
        add_permission(m, {"deny-" + kebab(command), {}, {command}, {}, {}}, path);
    }
    if (auto extra = doc.find("permissions"); extra != doc.end()) {
        if (!extra->is_array()) fail(path.string() + ": \"permissions\" must be a list");
        for (const auto& p : *extra) {
            // find on a value that is no object gives end(), so it may run before the is_object
            // test.
            auto id = p.find("identifier");
            if (!p.is_object() || id == p.end() || !id->is_string()) {
                fail(path.string() + ": a permission needs an \"identifier\"");
            }
            add_permission(m,
                           {id->get<std::string>(), strings(p, "allow", path, false),
                            strings(p, "deny", path, false), scope(p, "scopeAllow", path),
                            scope(p, "scopeDeny", path)},
                           path);
        }
    }
    // An absent key leaves default_set unset, while an empty list makes a set with nothing in it.
    if (doc.contains("default")) m.default_set = strings(doc, "default", path, true);
    return m;
}

// A reference as a set or capability writes it: "KEY:ID" names another manifest, a bare ID
// names one of `home`.
std::pair<std::string, std::string> split_reference(const std::string& ref, std::string_view home) {
    // Cuts at the last colon, since a key may hold one itself: "core:window:allow-close" gives
    // "core:window" and "allow-close".
    size_t colon = ref.rfind(':');
    if (colon == std::string::npos) return {std::string(home), ref};
    return {ref.substr(0, colon), ref.substr(colon + 1)};
}

// Every permission a reference stands for; sets are followed through other manifests.
void resolve(const std::map<std::string, Manifest>& catalogue, const std::string& ref,
             std::string_view home, const std::filesystem::path& origin,
             std::vector<std::string>& trail,
             std::vector<std::pair<const Manifest*, const Permission*>>& out) {
    auto [key, id] = split_reference(ref, home);
    auto m = catalogue.find(key);
    if (m == catalogue.end()) fail(origin.string() + ": no manifest \"" + key + "\" for " + ref);
    if (id == "default") {
        std::string full = key + ":default";
        // trail holds only the sets now being followed, so a set reached by two separate routes is
        // followed twice and only a loop fails.
        if (std::find(trail.begin(), trail.end(), full) != trail.end()) {
            fail(origin.string() + ": set " + full + " includes itself");
        }
        if (!m->second.default_set) fail(origin.string() + ": " + key + " has no default set");
        trail.push_back(full);
        for (const auto& member : *m->second.default_set) {
            // Bare members belong to the manifest whose set this is, so key becomes their home.
            resolve(catalogue, member, key, origin, trail, out);
        }
        trail.pop_back();
        return;
    }
    auto p = m->second.permissions.find(id);
    if (p == m->second.permissions.end()) {
        fail(origin.string() + ": no permission \"" + id + "\" in " + key);
    }
    out.emplace_back(&m->second, &p->second);
}

void read_capability(const std::filesystem::path& path, const Settings& settings, Tables& t) {
    ordered_json doc = read_json(path);
    if (!doc.is_object()) fail(path.string() + ": must be an object");
    substitute(doc, settings, path);
    auto windows = strings(doc, "windows", path, true);
    if (windows.empty()) fail(path.string() + ": \"windows\" is empty");
    auto local = doc.find("local");
    if (local == doc.end() || !local->is_boolean()) {
        fail(path.string() + ": \"local\" must be true or false");
    }
    auto remote = strings(doc, "remote", path, true);

    std::vector<std::pair<const Manifest*, const Permission*>> permissions;
    for (const auto& ref : strings(doc, "permissions", path, true)) {
        std::vector<std::string> trail;
        resolve(t.catalogue, ref, app_manifest_key, path, trail, permissions);
    }

    // One set of entries per command, however many of the set's permissions name it.
    std::set<std::string> allowed, denied;
    for (const auto& [m, p] : permissions) {
        for (const auto& c : p->allow) allowed.insert(command_name(m->key, c));
        for (const auto& c : p->deny) denied.insert(command_name(m->key, c));
    }
    // A true "local" with two remote patterns gives three grants, all with the same window labels.
    std::vector<Grant> grants;
    if (local->get<bool>()) grants.push_back({true, "", windows});
    for (const auto& url : remote) grants.push_back({false, url, windows});
    if (grants.empty()) fail(path.string() + ": no page may use this set");
    for (const auto& c : allowed) {
        // Appends, because several files may grant one command; a command both allowed and denied
        // goes into both tables.
        auto& entries = t.granted[c];
        entries.insert(entries.end(), grants.begin(), grants.end());
    }
    for (const auto& c : denied) {
        auto& entries = t.denied[c];
        entries.insert(entries.end(), grants.begin(), grants.end());
    }
}

}  // namespace

// "__app-acl__" with set_ptt gives set_ptt, "core:window" with close gives plugin:window|close,
// and "dialog" with open gives plugin:dialog|open.
std::string command_name(std::string_view manifest_key, std::string_view command) {
    if (manifest_key == app_manifest_key) return std::string(command);
    std::string_view plugin = manifest_key;
    if (plugin.starts_with("core:")) plugin.remove_prefix(5);
    return "plugin:" + std::string(plugin) + "|" + std::string(command);
}

Tables read_tables(const std::filesystem::path& permissions_dir,
                   const std::filesystem::path& capabilities_dir, const Settings& settings) {
    Tables t;
    for (const auto& path : json_files(permissions_dir)) {
        Manifest m = read_manifest(path);
        // The message below needs the key after m has been moved.
        std::string key = m.key;
        if (!t.catalogue.emplace(key, std::move(m)).second) {
            fail(path.string() + ": manifest \"" + key + "\" defined twice");
        }
    }
    if (!t.catalogue.contains(std::string(app_manifest_key))) {
        fail(permissions_dir.string() + ": no manifest \"" + std::string(app_manifest_key) + "\"");
    }
    // Every default set must resolve, granted or not.
    for (const auto& [key, m] : t.catalogue) {
        if (!m.default_set) continue;
        std::vector<std::string> trail;
        std::vector<std::pair<const Manifest*, const Permission*>> unused;
        // Run for its checks alone; the path given only labels messages, and the permissions found
        // are dropped.
        resolve(t.catalogue, key + ":default", key, permissions_dir / key, trail, unused);
    }
    for (const auto& path : json_files(capabilities_dir)) read_capability(path, settings, t);
    return t;
}

}  // namespace plenvak::gen
