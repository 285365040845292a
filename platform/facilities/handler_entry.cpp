#include "platform/facilities/handler_entry.h"

#include <glib.h>

#include <vector>

#include "platform/util/text.h"

namespace platform {

namespace {

constexpr const char* group = "Desktop Entry";

// Gives the value with its key file escapes undone; a missing or unreadable key reads as empty.
std::string string_of(GKeyFile* file, const char* key) {
    gchar* value = g_key_file_get_string(file, group, key, nullptr);
    std::string out = value ? value : "";
    g_free(value);
    return out;
}

}  // namespace

std::string scheme_mime_type(std::string_view scheme) {
    return "x-scheme-handler/" + std::string(scheme);
}

std::string exec_quoted(std::string_view word) {
    std::string out = "\"";
    for (char c : valid_text(word)) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

// A key file's value as written: leading blanks, line breaks and backslashes escaped.
std::string key_file_value(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == ' ' && out.empty()) {
            // Only a blank at the very start needs this, since the parser strips it there: two
            // leading blanks become "\s" and a plain blank.
            out += "\\s";
        } else {
            out += c;
        }
    }
    return out;
}

std::string handler_exec(std::string_view program_path) {
    return exec_quoted(program_path) + " %u";
}

std::string handler_entry(std::string_view app_name, std::string_view exec,
                          std::string_view mime_type) {
    std::string out = "[Desktop Entry]\n";
    out += "Type=Application\n";
    out += "Name=" + key_file_value(app_name) + "\n";
    out += "Exec=" + key_file_value(exec) + "\n";
    out += "Terminal=false\n";
    out += "MimeType=" + key_file_value(mime_type) + "\n";
    out += "NoDisplay=true\n";
    return out;
}

// Adding "c" to "a;;b;" gives "c;a;b;". A match returns at once, so a list that has the type is
// left as it is, empty pieces included.
std::optional<std::string> with_mime_type(std::string_view list, std::string_view mime_type) {
    std::vector<std::string_view> pieces;
    for (size_t start = 0;;) {
        size_t end = list.find(';', start);
        std::string_view piece = list.substr(start, end - start);
        if (piece == mime_type) return std::nullopt;
        if (!piece.empty()) pieces.push_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::string out(mime_type);
    for (auto piece : pieces) out.append(";").append(piece);
    return out + ";";
}

EntryUpdate update_handler_entry(std::string_view existing, std::string_view exec,
                                 std::string_view mime_type) {
    GKeyFile* file = g_key_file_new();
    // Without these flags the rewritten text would lose the file's comments and its translated
    // keys.
    const auto flags = GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
    EntryUpdate update;
    if (!g_key_file_load_from_data(file, existing.data(), existing.size(), flags, nullptr)) {
        update.action = EntryUpdate::Action::replace;
    } else if (g_key_file_has_group(file, group)) {
        bool changed = false;
        if (auto types = with_mime_type(string_of(file, "MimeType"), mime_type)) {
            g_key_file_set_string(file, group, "MimeType", types->c_str());
            changed = true;
        }
        // A missing key also reads as empty, hence the separate test. Both sides of the comparison
        // are free of key file escapes.
        if (!g_key_file_has_key(file, group, "Exec", nullptr) || string_of(file, "Exec") != exec) {
            // The setter escapes the value itself, so key_file_value must not be applied here. The
            // copy supplies the terminating null that a string_view does not promise.
            g_key_file_set_string(file, group, "Exec", std::string(exec).c_str());
            changed = true;
        }
        if (changed) {
            gsize length = 0;
            gchar* data = g_key_file_to_data(file, &length, nullptr);
            update.action = EntryUpdate::Action::write;
            update.text.assign(data, length);
            g_free(data);
        }
    }
    g_key_file_free(file);
    return update;
}

}  // namespace platform
