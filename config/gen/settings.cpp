/*
 * Loads files and fills in their placeholders. Configuration documents and pages share
 * substitute_text but differ in strictness: substitute passes an origin, so an unknown name is
 * fatal, while substitute_page passes none. The tables hold pointers into Settings, which must
 * therefore outlive the call.
 */
#include "settings.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "fail.h"

namespace plenvak::gen {
namespace {

using Table = std::vector<std::pair<std::string_view, const std::string*>>;

// Placeholders are found in the original text first, so that a setting whose value happens
// to look like a placeholder is never expanded again. Unknown ones fail the build when
// `origin` is given and stay as written otherwise.
std::string substitute_text(const std::string& text, const Table& table,
                            const std::filesystem::path* origin) {
    static const std::regex placeholder("@[A-Z_]+@");
    std::string out;
    size_t last = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder);
         it != std::sregex_iterator(); ++it) {
        const std::string name = it->str();
        const std::string* value = nullptr;
        for (const auto& [key, v] : table) {
            if (name == key) value = v;
        }
        if (!value && origin) fail(origin->string() + ": unknown placeholder " + name);
        // Copies the text between matches, then the value. With port "8443", "a@PORT@b" yields
        // "a", "8443", sets last to 7 and leaves "b" for the tail.
        out += text.substr(last, it->position() - last);
        out += value ? *value : name;
        last = it->position() + it->length();
    }
    out += text.substr(last);
    return out;
}

Table config_table(const Settings& s) {
    return {{"@DOMAIN@", &s.domain},   {"@WEB_HOST@", &s.web_host},
            {"@PORT@", &s.port},       {"@PORT_SUFFIX@", &s.port_suffix},
            {"@WEB_URL@", &s.web_url}, {"@UPDATER_PUBKEY@", &s.updater_pubkey}};
}

}  // namespace

// Rewrites the document in place, at any depth. Object keys, numbers, booleans and nulls stay as
// they are.
void substitute(nlohmann::ordered_json& value, const Settings& settings,
                const std::filesystem::path& origin) {
    if (value.is_string()) {
        value = substitute_text(value.get<std::string>(), config_table(settings), &origin);
    } else if (value.is_array() || value.is_object()) {
        for (auto& child : value) substitute(child, settings, origin);
    }
}

std::string substitute_page(std::string text, const Settings& settings) {
    return substitute_text(text, {{"@WEB_URL@", &settings.web_url}, {"@DOMAIN@", &settings.domain}},
                           nullptr);
}

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps the bytes unchanged, which the PNG needs.
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string());
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // The check is on in, not on buffer: an empty file sets the failure bit of buffer, yet is a
    // valid empty result.
    if (in.bad()) fail("cannot read " + path.string());
    return buffer.str();
}

}  // namespace plenvak::gen
