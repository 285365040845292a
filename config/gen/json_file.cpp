/*
 * Goes over the same text twice: a SAX pass through DuplicateKeys looks for a repeated key, then
 * the ordinary parser builds the ordered document. The first pass is needed because that parser
 * accepts repeats. Failures of either pass end the run, so a caller never receives a partial
 * document.
 */
#include "json_file.h"

#include <set>
#include <string>
#include <vector>

#include "fail.h"
#include "settings.h"

namespace plenvak::gen {
namespace {

// Only watches the keys of each open object; the values are read by the ordinary parser.
struct DuplicateKeys : nlohmann::json_sax<nlohmann::ordered_json> {
    // One set per object still open, innermost last.
    std::vector<std::set<std::string>> open;
    std::string duplicate;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        open.emplace_back();
        return true;
    }
    bool key(string_t& k) override {
        // Only keys of the same object clash: {"a":{"a":1}} passes, while {"a":1,"a":2} stops at
        // the second "a".
        if (!open.back().insert(k).second) {
            duplicate = k;
            return false;
        }
        return true;
    }
    bool end_object() override {
        open.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // Syntax errors end this pass quietly; the second parse meets them again and throws with the
    // message.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

}  // namespace

nlohmann::ordered_json read_json(const std::filesystem::path& path) {
    std::string text = read_file(path);
    DuplicateKeys keys;
    nlohmann::ordered_json::sax_parse(text, &keys);
    if (!keys.duplicate.empty()) fail(path.string() + ": duplicate key \"" + keys.duplicate + "\"");
    try {
        return nlohmann::ordered_json::parse(text);
    } catch (const std::exception& e) {
        fail(path.string() + ": " + e.what());
    }
}

}  // namespace plenvak::gen
