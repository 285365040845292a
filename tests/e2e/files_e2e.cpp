// Files as users keep them, before a start: linked from a folder of dotfiles with a private
// mode, a named pipe in a file's place, a file far too large. The program starts all the same,
// saves what it changes (a setting, the geometry at quit, the log, the link handler) through
// the links, and leaves every file as the user keeps it.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness/app_test.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string record_of_the_save =
    "{\n  \"closeToTray\": false,\n  \"pttEnabled\": false,\n  \"pttKey\": \"KeyF\"\n}";

fs::path dotfiles(const Profile& p) {
    return p.root / "dotfiles";
}

mode_t mode_of(const fs::path& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// The file in the dotfiles folder, with that mode, and `link` pointing at it.
void linked(const Profile& p, const fs::path& link, const std::string& name,
            const std::string& bytes, mode_t mode = 0600) {
    const fs::path target = dotfiles(p) / name;
    fs::create_directories(target.parent_path());
    fs::create_directories(link.parent_path());
    write_bytes(target, bytes);
    fs::permissions(target, fs::perms(mode));
    fs::create_symlink(target, link);
}

void pipe_at(const fs::path& file) {
    fs::create_directories(file.parent_path());
    if (mkfifo(file.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + file.string());
}

// The link is still a link to the same file, which holds `bytes` and has kept mode 0600.
void expect_linked(const fs::path& link, const fs::path& target, const std::string& bytes) {
    EXPECT_TRUE(fs::is_symlink(link)) << link << " is no link any more";
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(read_if_any(target).value_or("(none)"), bytes);
    EXPECT_EQ(mode_of(target), 0600u) << target;
}

void expect_no_temporary_files(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
}

std::string geometry_file_of(size_t labels) {
    std::string text = "{";
    for (size_t i = 0; i < labels; ++i) {
        text += (i ? ",\n" : "\n");
        text += "  \"window-" + std::to_string(i) +
                R"(": {"width": 1000, "height": 700, "x": 100, "y": 100, "prev_x": 100, )"
                R"("prev_y": 100, "maximized": false, "visible": true, "decorated": true, )"
                R"("fullscreen": false})";
    }
    return text + "\n}";
}

struct Case {
    const char* name;
    std::function<void(const Profile&)> before;  // the files before the start
    std::string ptt_key;                         // as the start read it from the settings
    // What the program does beside the start and must have done before the quit.
    std::function<bool(const Profile&)> done = nullptr;
    std::function<void(const Profile&)> after;  // the files after the save and the quit
    fs::path program = app_binary();
    size_t peak_below = 0;  // the program's most resident memory, when bounded here
};

class Files : public AppTest {
  protected:
    // In a profile of its own: starts, reads the settings, turns closeToTray off (a save), waits
    // for `done`, then closes the window, which quits through the event loop (the geometry's
    // save).
    void run_case(const Case& c) {
        SCOPED_TRACE(c.name);
        new_profile();
        c.before(profile());
        Client page = open({.program = c.program});
        EvalResult info = svc().eval(
            page, "return (await __SHELL__.core.invoke('desktop_info', {})).pttKey", 15s);
        ASSERT_TRUE(info.ok) << info.error;
        EXPECT_EQ(info.value, c.ptt_key);
        EvalResult saved =
            svc().eval(page,
                       "return JSON.stringify(await __SHELL__.core.invoke('desktop_set', "
                       "{args: {closeToTray: false}}))",
                       15s);
        ASSERT_TRUE(saved.ok) << saved.error;
        if (c.done) {
            EXPECT_TRUE(X::wait_until([&] { return c.done(profile()); }, 20s, 100ms));
        }
        if (c.peak_below) {
            const size_t peak = peak_resident_bytes(app().pid());
            EXPECT_LT(peak, c.peak_below) << "peak resident " << (peak >> 20) << " MiB";
        }

        auto w = find_shown_main_window();
        ASSERT_TRUE(w) << "no main window";
        x().close(w->id);
        ASSERT_TRUE(ended_cleanly()) << "after the close";
        c.after(profile());
        const fs::path folder = app_config_folder(profile());
        if (fs::is_directory(folder)) expect_no_temporary_files(folder);
    }
};

TEST_F(Files, SettingsAndGeometryFilesAsUsersKeepThem) {
    const Case cases[] = {
        {"settings linked from dotfiles, mode 0600",
         [](const Profile& p) {
             linked(p, settings_file(p), "plenvak.json", R"({"pttKey": "KeyF"})");
         },
         "KeyF", nullptr,
         [](const Profile& p) {
             expect_linked(settings_file(p), dotfiles(p) / "plenvak.json", record_of_the_save);
         }},
        {"a named pipe at the settings path", [](const Profile& p) { pipe_at(settings_file(p)); },
         "Backquote", nullptr,
         [](const Profile& p) { EXPECT_TRUE(fs::is_fifo(settings_file(p))); }},
        {"a geometry file of 34 MB with 200 000 labels",
         [](const Profile& p) {
             fs::create_directories(app_config_folder(p));
             write_bytes(window_state_file(p), geometry_file_of(200000));
         },
         "Backquote", nullptr,
         [](const Profile& p) {
             // Ignored as a whole, then written anew at the quit.
             json all = json::parse(read_if_any(window_state_file(p)).value_or(""), nullptr, false);
             ASSERT_TRUE(all.is_object());
             EXPECT_EQ(all.size(), 1u);
             EXPECT_TRUE(all.contains("main"));
         },
         app_binary(), size_t(300) << 20},
        {"geometry file linked from dotfiles, mode 0600",
         [](const Profile& p) {
             linked(p, window_state_file(p), "geometry.json",
                    R"({"main": [1000, 700, 100, 100, 100, 100, false, true, true, false]})");
         },
         "Backquote", nullptr,
         [](const Profile& p) {
             EXPECT_TRUE(fs::is_symlink(window_state_file(p)));
             const fs::path target = dotfiles(p) / "geometry.json";
             json all = json::parse(read_if_any(target).value_or(""), nullptr, false);
             ASSERT_TRUE(all.is_object() && all.contains("main")) << all.dump();
             EXPECT_EQ(all["main"].value("width", 0), 1000);
             EXPECT_EQ(mode_of(target), 0600u);
         }},
        {"a named pipe at the geometry file",
         [](const Profile& p) { pipe_at(window_state_file(p)); }, "Backquote", nullptr,
         [](const Profile& p) { EXPECT_TRUE(fs::is_fifo(window_state_file(p))); }},
    };
    for (const auto& c : cases) run_case(c);
}

TEST_F(Files, LogAndDesktopEntriesAsUsersKeepThem) {
    // The build without an update key logs at once, on the GUI thread, as the start goes on.
    const fs::path no_key = binary_dir() / "plenvak-no-key";
    const std::string key_line = " no updater public key in this build: updates off\n";
    const std::string handler_type = "x-scheme-handler/plenvak=plenvak-handler.desktop";
    const Case cases[] = {
        {"a named pipe at the updater log", [](const Profile& p) { pipe_at(updater_log_file(p)); },
         "Backquote", nullptr,
         [](const Profile& p) { EXPECT_TRUE(fs::is_fifo(updater_log_file(p))); }, no_key},
        {"the updater log linked from dotfiles, mode 0600",
         [](const Profile& p) {
             linked(p, updater_log_file(p), "updater.log", "1 earlier line\n");
         },
         "Backquote", nullptr,
         [&](const Profile& p) {
             const fs::path target = dotfiles(p) / "updater.log";
             EXPECT_TRUE(fs::is_symlink(updater_log_file(p)));
             const std::string log = read_if_any(target).value_or("");
             EXPECT_TRUE(log.starts_with("1 earlier line\n")) << log;
             EXPECT_TRUE(log.ends_with(key_line)) << log;
             EXPECT_EQ(mode_of(target), 0600u);
         },
         no_key},
        {"the desktop's handler list linked from dotfiles, mode 0600",
         [](const Profile& p) {
             linked(p, p.config / "mimeapps.list", "mimeapps.list",
                    "[Default Applications]\ntext/plain=editor.desktop\n");
         },
         "Backquote",
         [&](const Profile& p) {
             return fs::is_symlink(p.config / "mimeapps.list") &&
                    read_if_any(dotfiles(p) / "mimeapps.list").value_or("").find(handler_type) !=
                        std::string::npos;
         },
         [](const Profile& p) {
             const fs::path target = dotfiles(p) / "mimeapps.list";
             EXPECT_EQ(fs::read_symlink(p.config / "mimeapps.list"), target);
             const std::string list = read_if_any(target).value_or("");
             EXPECT_NE(list.find("text/plain=editor.desktop\n"), std::string::npos) << list;
             EXPECT_EQ(mode_of(target), 0600u);
         }},
        {"the link handler's entry linked to a file not there yet",
         [](const Profile& p) {
             fs::create_directories(p.data / "applications");
             fs::create_symlink(dotfiles(p) / "apps" / "handler.desktop",
                                p.data / "applications" / "plenvak-handler.desktop");
         },
         "Backquote",
         [](const Profile& p) {
             return read_if_any(dotfiles(p) / "apps" / "handler.desktop")
                        .value_or("")
                        .find("MimeType=x-scheme-handler/plenvak") != std::string::npos;
         },
         [](const Profile& p) {
             EXPECT_TRUE(fs::is_symlink(p.data / "applications" / "plenvak-handler.desktop"));
         }},
    };
    for (const auto& c : cases) run_case(c);
}

}  // namespace
}  // namespace e2e
