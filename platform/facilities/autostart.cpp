/*
 * Turns starting at login on and off by writing or deleting one desktop entry below the home
 * directory. The file's presence is the whole state, so is_enabled looks at the disk each time.
 * enable builds the text from the entry's name, the program's path and the launch arguments. The
 * page commands in handle call the same three methods and answer before they return. The name must
 * be set, by init or the constructor, before any of them is used.
 */
#include "platform/facilities/autostart.h"

#include <glib.h>

#include <system_error>

#include "platform/core/app.h"
#include "platform/facilities/handler_entry.h"
#include "platform/util/app_image.h"
#include "platform/util/paths.h"
#include "platform/webview/invoke.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

Error fs_error(std::string_view what, const fs::path& path, const std::error_code& ec) {
    return err(std::string(what) + " " + path.string() + ": " + ec.message());
}

}  // namespace

std::string autostart_exec(std::string_view program, const std::vector<std::string>& args) {
    std::string exec = exec_quoted(program);
    for (const auto& a : args) {
        // The empty argument needs its own test: the search finds no odd character in it, yet
        // unquoted it would vanish from the line. "--hidden" stays as it is, "a b" gets quoted.
        const bool plain = !a.empty() && a.find_first_not_of(
                                             "abcdefghijklmnopqrstuvwxyz"
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                             "0123456789-_=.,/:+@") == std::string::npos;
        exec += " " + (plain ? a : exec_quoted(a));
    }
    return exec;
}

std::string autostart_entry(std::string_view app_name, std::string_view program,
                            const std::vector<std::string>& args) {
    std::string name(app_name);
    // The Exec value is built in two steps whose order matters: autostart_exec quotes the words of
    // the command, then key_file_value treats the finished line as a value of the file.
    const std::string lines[] = {
        "[Desktop Entry]",
        "Type=Application",
        "Version=1.0",
        "Name=" + name,
        "Comment=" + name + " startup script",
        "Exec=" + key_file_value(autostart_exec(program, args)),
        "StartupNotify=false",
        "Terminal=false",
    };
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

std::string entry_program(const ProgramFacts& facts) {
    fs::path own = own_program_file(facts);
    // An entry holds text: a path that is none cannot be written into it.
    if (!g_utf8_validate(own.c_str(), -1, nullptr)) own = facts.executable;
    return own.string();
}

std::string program_path() {
    return entry_program(program_facts());
}

Result<void> Autostart::init(App& app) {
    // Replaces a name given to the constructor as well.
    app_name_ = app.context().config.product_name;
    return {};
}

Result<fs::path> Autostart::entry_path() const {
    auto home = home_dir();
    if (!home) return err("Failed to find home directory");
    // The product name "Notes" gives .config/autostart/Notes.desktop. After a change of the name,
    // an entry written under the former one is no longer found or removed.
    return *home / ".config" / "autostart" / (app_name_ + ".desktop");
}

Result<bool> Autostart::is_enabled() const {
    auto path = entry_path();
    if (!path) return Error{path.error()};
    std::error_code ec;
    // A missing file gives false and leaves ec clear; ec is set when the lookup itself fails, as
    // in a folder that may not be searched.
    bool found = fs::exists(*path, ec);
    if (ec) return fs_error("cannot look at", *path, ec);
    return found;
}

Result<void> Autostart::enable() const {
    auto path = entry_path();
    if (!path) return Error{path.error()};
    std::string program = program_path();
    // Tested before the folder is made, so that this failure leaves nothing on the disk.
    if (program.empty()) return err("Failed to find the program's path");
    std::error_code ec;
    // A folder that is already there is no error.
    fs::create_directories(path->parent_path(), ec);
    if (ec) return fs_error("cannot create", path->parent_path(), ec);
    return write_file_atomic(*path, autostart_entry(app_name_, program, args_));
}

Result<void> Autostart::disable() const {
    auto path = entry_path();
    if (!path) return Error{path.error()};
    std::error_code ec;
    fs::remove(*path, ec);  // a missing entry is no error
    if (ec) return fs_error("cannot remove", *path, ec);
    return {};
}

bool Autostart::handle(Invoke& call, std::string_view cmd) {
    if (cmd == "enable") {
        call.answer(enable());
        return true;
    }
    if (cmd == "disable") {
        call.answer(disable());
        return true;
    }
    if (cmd == "is_enabled") {
        auto on = is_enabled();
        if (on)
            call.resolve(*on ? "true" : "false");
        else
            call.reject(on.error());
        return true;
    }
    return false;
}

}  // namespace platform
