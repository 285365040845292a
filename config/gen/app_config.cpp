/*
 * Reads the configuration document into an AppConfig and stops at the first field that is missing
 * or has the wrong type. read_app_config goes through the fields in turn, using member to find one
 * and text to demand a string. The code after each fail uses the value just checked, so fail must
 * not return.
 */
#include "app_config.h"

#include "fail.h"
#include "json_file.h"

namespace plenvak::gen {
namespace {

using nlohmann::ordered_json;

// The reference points into object, so it is valid only while object lives.
const ordered_json& member(const ordered_json& object, const char* key,
                           const std::filesystem::path& path) {
    auto it = object.find(key);
    if (it == object.end()) fail(path.string() + ": missing \"" + key + "\"");
    return *it;
}

std::string text(const ordered_json& object, const char* key, const std::filesystem::path& path) {
    const auto& v = member(object, key, path);
    if (!v.is_string()) fail(path.string() + ": \"" + key + "\" must be a string");
    return v.get<std::string>();
}

// Sections are built into JSON values of the program; its reader keeps integers only.
void check_section(const ordered_json& v, const std::filesystem::path& path) {
    // Whole numbers written as fractions count too: in {"a": [1, 2.0]} the walk passes 1 and stops
    // at 2.0.
    if (v.is_number_float()) fail(path.string() + ": facility sections hold no fractions");
    if (v.is_binary()) fail(path.string() + ": facility sections hold no binary values");
    if (v.is_array() || v.is_object()) {
        for (const auto& child : v) check_section(child, path);
    }
}

}  // namespace

AppConfig read_app_config(const std::filesystem::path& path, const Settings& settings) {
    ordered_json doc = read_json(path);
    if (!doc.is_object()) fail(path.string() + ": must be an object");
    // Runs before any field is read, so every field below comes from the document as substitute
    // leaves it.
    substitute(doc, settings, path);

    AppConfig c;
    c.product_name = text(doc, "productName", path);
    c.version = text(doc, "version", path);
    c.identifier = text(doc, "identifier", path);
    c.frontend_dist = text(doc, "frontendDist", path);
    const auto& icons = member(doc, "icons", path);
    if (!icons.is_array()) fail(path.string() + ": \"icons\" must be a list");
    for (const auto& icon : icons) {
        if (!icon.is_string()) fail(path.string() + ": \"icons\" must list strings");
        c.icons.push_back(icon.get<std::string>());
    }
    const auto& package = member(doc, "package", path);
    if (!package.is_object()) fail(path.string() + ": \"package\" must be an object");
    c.package_name = text(package, "name", path);
    c.package_description = text(package, "description", path);
    c.package_authors = text(package, "authors", path);
    // Copied, since member returns a reference into doc, which ends with this call.
    c.plugins = member(doc, "plugins", path);
    if (!c.plugins.is_object()) fail(path.string() + ": \"plugins\" must be an object");
    check_section(c.plugins, path);
    return c;
}

}  // namespace plenvak::gen
