#include "emit.h"

#include <cstdio>
#include <limits>
#include <sstream>

#include "fail.h"
#include "icon.h"

namespace plenvak::gen {
namespace {

using nlohmann::ordered_json;

// A C++ string-view literal of any bytes: printable ASCII as is, the rest as octal escapes
// (three digits, so the next character can never extend the escape).
std::string literal(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"sv";
}

class Writer {
  public:
    std::ostringstream out;

    // An array of string views, or "{}" for an empty span (C++ has no empty arrays).
    std::string texts(const std::string& name, const std::vector<std::string>& items) {
        if (items.empty()) return "{}";
        out << "constexpr std::string_view " << name << "[] = {";
        for (size_t i = 0; i < items.size(); ++i) out << (i ? ", " : "") << literal(items[i]);
        out << "};\n";
        return name;
    }

    void bytes(const std::string& name, const std::vector<uint8_t>& data, std::string_view note) {
        out << "// " << note << "\n";
        out << "alignas(16) constexpr uint8_t " << name << "[] = {";
        for (size_t i = 0; i < data.size(); ++i) {
            if (i % 16 == 0) out << "\n   ";
            char buf[8];
            std::snprintf(buf, sizeof buf, " 0x%02x,", data[i]);
            out << buf;
        }
        out << "\n};\n";
    }
};

// The C++ expression that builds a JSON value. Arguments are evaluated before the call that
// receives them, so every value is built inside out: members first, then their object.
std::string value_expr(const ordered_json& v) {
    switch (v.type()) {
        case ordered_json::value_t::null:
            return "Value::null()";
        case ordered_json::value_t::boolean:
            return v.get<bool>() ? "Value::boolean(true)" : "Value::boolean(false)";
        case ordered_json::value_t::number_integer:
            return "Value::integer(" + std::to_string(v.get<int64_t>()) + ")";
        case ordered_json::value_t::number_unsigned: {
            auto u = v.get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                fail("facility section integer too large: " + std::to_string(u));
            }
            return "Value::integer(" + std::to_string(u) + ")";
        }
        case ordered_json::value_t::string:
            return "text(" + literal(v.get<std::string>()) + ")";
        case ordered_json::value_t::array: {
            std::string e = "Value::array({";
            bool first = true;
            for (const auto& item : v) {
                e += (first ? "" : ", ") + value_expr(item);
                first = false;
            }
            return e + "})";
        }
        case ordered_json::value_t::object: {
            std::string e = "Value::object({";
            bool first = true;
            for (const auto& [key, item] : v.items()) {
                e += std::string(first ? "" : ", ") + "Member{std::string(" + literal(key) + "), " +
                     value_expr(item) + "}";
                first = false;
            }
            return e + "})";
        }
        default:
            fail("facility sections hold only null, booleans, integers, strings, lists, objects");
    }
}

std::string grant_table(Writer& w, const std::string& prefix,
                        const std::map<std::string, std::vector<Grant>>& table) {
    if (table.empty()) return "{}";
    std::vector<std::string> rows;
    size_t c = 0;
    for (const auto& [name, grants] : table) {
        std::string grants_name = prefix + "_" + std::to_string(c);
        std::ostringstream g;
        for (size_t i = 0; i < grants.size(); ++i) {
            std::string windows =
                w.texts(grants_name + "_w" + std::to_string(i), grants[i].windows);
            g << "    {.local = " << (grants[i].local ? "true" : "false")
              << ", .remote = " << literal(grants[i].remote) << ", .windows = " << windows
              << ", .webviews = {}},\n";
        }
        w.out << "constexpr Grant " << grants_name << "[] = {\n" << g.str() << "};\n";
        rows.push_back("    {" + literal(name) + ", " + grants_name + "},\n");
        ++c;
    }
    w.out << "constexpr Command " << prefix << "[] = {\n";
    for (const auto& row : rows) w.out << row;
    w.out << "};\n";
    return prefix;
}

std::string catalogue_table(Writer& w, const std::map<std::string, Manifest>& catalogue) {
    std::vector<std::string> rows;
    size_t mi = 0;
    for (const auto& [key, m] : catalogue) {
        std::string mname = "manifest_" + std::to_string(mi++);
        std::ostringstream perms;
        size_t pi = 0;
        for (const auto& [id, p] : m.permissions) {
            std::string pname = mname + "_" + std::to_string(pi++);
            std::string allow = w.texts(pname + "_allow", p.allow);
            std::string deny = w.texts(pname + "_deny", p.deny);
            std::string scope_allow =
                w.texts(pname + "_scope_allow", p.scope_allow.value_or(std::vector<std::string>{}));
            std::string scope_deny =
                w.texts(pname + "_scope_deny", p.scope_deny.value_or(std::vector<std::string>{}));
            perms << "    {.identifier = " << literal(id) << ", .allow = " << allow
                  << ", .deny = " << deny
                  << ", .has_scope_allow = " << (p.scope_allow ? "true" : "false")
                  << ", .scope_allow = " << scope_allow
                  << ", .has_scope_deny = " << (p.scope_deny ? "true" : "false")
                  << ", .scope_deny = " << scope_deny << "},\n";
        }
        std::string perms_name = "{}";
        if (!m.permissions.empty()) {
            perms_name = mname + "_permissions";
            w.out << "constexpr Permission " << perms_name << "[] = {\n" << perms.str() << "};\n";
        }
        std::string defaults =
            w.texts(mname + "_default", m.default_set.value_or(std::vector<std::string>{}));
        rows.push_back("    {.key = " + literal(key) +
                       ", .has_default_set = " + (m.default_set ? "true" : "false") +
                       ", .default_set = " + defaults + ", .permissions = " + perms_name + "},\n");
    }
    w.out << "constexpr Manifest catalogue[] = {\n";
    for (const auto& row : rows) w.out << row;
    w.out << "};\n";
    return "catalogue";
}

}  // namespace

std::string emit_source(const AppConfig& config, const std::vector<Page>& pages,
                        const std::vector<uint8_t>& icon_rgba, const Tables& tables) {
    Writer w;
    w.out << "// Generated by plenvak-config-gen from config/, ui/ and icons/. Do not edit.\n"
             "#include <string>\n"
             "#include <string_view>\n\n"
             "#include \"config/app_data.h\"\n\n"
             "namespace plenvak::data {\n"
             "namespace {\n\n"
             "using namespace std::string_view_literals;\n"
             "using platform::json::Member;\n"
             "using platform::json::Value;\n\n"
             "[[maybe_unused]] Value text(std::string_view s) { return "
             "Value::string(std::string(s)); }\n\n";

    std::vector<std::string> asset_rows;
    for (size_t i = 0; i < pages.size(); ++i) {
        std::string name = "page_" + std::to_string(i);
        w.bytes(name, pages[i].brotli,
                pages[i].key + ": " + std::to_string(pages[i].brotli.size()) + " bytes for " +
                    std::to_string(pages[i].plain_size));
        asset_rows.push_back("    {" + literal(pages[i].key) + ", " + name + "},\n");
    }
    w.out << "constexpr platform::EmbeddedAsset assets[] = {\n";
    for (const auto& row : asset_rows) w.out << row;
    w.out << "};\n\n";

    w.bytes("icon_rgba", icon_rgba, "the default window icon, 32 x 32 RGBA");
    w.out << "\n";
    std::string icons = w.texts("icons", config.icons);

    std::vector<std::string> section_rows;
    size_t si = 0;
    for (const auto& [key, section] : config.plugins.items()) {
        std::string fn = "section_" + std::to_string(si++);
        w.out << "Value " << fn << "() {\n    return " << value_expr(section) << ";\n}\n";
        section_rows.push_back("    {" + literal(key) + ", " + fn + "},\n");
    }
    std::string plugins = "{}";
    if (!section_rows.empty()) {
        plugins = "plugins";
        w.out << "constexpr Section plugins[] = {\n";
        for (const auto& row : section_rows) w.out << row;
        w.out << "};\n\n";
    }

    std::string catalogue = catalogue_table(w, tables.catalogue);
    w.out << "\n";
    std::string granted = grant_table(w, "granted", tables.granted);
    std::string denied = grant_table(w, "denied", tables.denied);

    w.out << "\n}  // namespace\n\n"
          << "constinit const App app = {\n"
          << "    .product_name = " << literal(config.product_name) << ",\n"
          << "    .version = " << literal(config.version) << ",\n"
          << "    .identifier = " << literal(config.identifier) << ",\n"
          << "    .frontend_dist = " << literal(config.frontend_dist) << ",\n"
          << "    .icons = " << icons << ",\n"
          << "    .plugins = " << plugins << ",\n"
          << "    .package_name = " << literal(config.package_name) << ",\n"
          << "    .package_description = " << literal(config.package_description) << ",\n"
          << "    .package_authors = " << literal(config.package_authors) << ",\n"
          << "    .assets = assets,\n"
          << "    .default_icon = {.rgba = icon_rgba, .width = " << icon_size
          << ", .height = " << icon_size << "},\n"
          << "    .catalogue = " << catalogue << ",\n"
          << "    .granted = " << granted << ",\n"
          << "    .denied = " << denied << ",\n"
          << "};\n\n"
          << "}  // namespace plenvak::data\n";
    return w.out.str();
}

}  // namespace plenvak::gen
