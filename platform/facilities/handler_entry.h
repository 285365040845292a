#pragma once
// The desktop entry that makes the program the handler of its URL schemes, and the quoting of
// the program in any entry's Exec value.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// "x-scheme-handler/" followed by the scheme.
std::string scheme_mime_type(std::string_view scheme);

// One word of a desktop entry's Exec value, quoted by the desktop's command line rules so that
// it is read back as exactly this one word whatever it holds (blanks, parentheses, quotes): the
// word as valid text in double quotes, '"', '`', '$' and '\' escaped with a backslash and "%"
// doubled. Shared by every entry that names the program.
std::string exec_quoted(std::string_view word);

// A value as a key file line holds it: a leading blank, line breaks, tabs and backslashes
// escaped.
std::string key_file_value(std::string_view value);

// The handler entry's Exec value: the program path quoted, then " %u", so that any path starts
// exactly that program.
std::string handler_exec(std::string_view program_path);

// A new entry, one key a line, each line ended by a line feed.
std::string handler_entry(std::string_view app_name, std::string_view exec,
                          std::string_view mime_type);

// A MimeType list with the type in front of the others, or none when it lists the type
// already. Empty pieces of the old list are dropped.
std::optional<std::string> with_mime_type(std::string_view list, std::string_view mime_type);

// What to do with an entry that is already there.
struct EntryUpdate {
    enum class Action {
        keep,     // it is right already, or it is no desktop entry of ours to change
        write,    // write `text`, the same entry with the type added and the Exec value set
        replace,  // it cannot be read as a key file: write a new entry
    };
    Action action = Action::keep;
    std::string text;
};
EntryUpdate update_handler_entry(std::string_view existing, std::string_view exec,
                                 std::string_view mime_type);

}  // namespace platform
