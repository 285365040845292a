// Join links from the desktop: at start the shell makes itself the handler of `plenvak://` links
// (an entry in XDG_DATA_HOME/applications, chosen through xdg-mime), so that a link opened on
// the desktop while the shell runs reaches the running instance.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness/app_test.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string mime = "x-scheme-handler/plenvak";
const std::string entry_name = "plenvak-handler.desktop";

std::string read_text(const fs::path& file) {
    return read_if_any(file).value_or("");
}

class JoinLink : public AppTest {
  protected:
    fs::path applications() const { return profile().data / "applications"; }
    fs::path entry() const { return applications() / entry_name; }
    std::string program() const { return fs::canonical(app_binary()).string(); }

    // A desktop tool in the profile's desktop; its status and what it printed.
    std::pair<ExitStatus, std::string> tool(const std::string& program,
                                            std::vector<std::string> args) {
        Process p = launch(profile(), program, std::move(args));
        auto status = p.wait_exit(30s);
        if (!status) {
            ADD_FAILURE() << program << " did not end";
            return {p.kill(), ""};
        }
        return {*status, p.read_stdout() + p.read_stderr()};
    }

    std::string default_handler() {
        auto [status, out] = tool("xdg-mime", {"query", "default", mime});
        return status.success() ? out : "(xdg-mime: " + status.describe() + ") " + out;
    }

    // The shell has registered the entry: xdg-mime names it (the last of its steps).
    bool registered(milliseconds timeout = 20s) {
        return X::wait_until([&] { return default_handler() == entry_name + "\n"; }, timeout,
                             200ms);
    }

    void expect_valid_entry(const fs::path& file) {
        auto [status, out] = tool("desktop-file-validate", {file.string()});
        EXPECT_TRUE(status.success()) << file << ": " << status.describe() << "\n" << out;
    }
};

TEST_F(JoinLink, TheShellBecomesTheDesktopsHandlerOfItsLinks) {
    open();
    ASSERT_TRUE(registered()) << default_handler();
    EXPECT_EQ(read_text(entry()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Plenvak\n"
              "Exec=\"" +
                  program() +
                  "\" %u\n"
                  "Terminal=false\n"
                  "MimeType=x-scheme-handler/plenvak\n"
                  "NoDisplay=true\n");
    // update-desktop-database ran on the folder.
    EXPECT_NE(read_text(applications() / "mimeinfo.cache").find(mime + "=" + entry_name),
              std::string::npos);
    expect_valid_entry(entry());
}

TEST_F(JoinLink, ALinkOpenedOnTheDesktopReachesTheRunningInstance) {
    Client c = open();
    ASSERT_TRUE(registered()) << default_handler();
    auto w = find_shown_main_window();
    ASSERT_TRUE(w);
    x().close(w->id);  // to the tray
    ASSERT_TRUE(X::wait_until([&] { return !x().viewable(w->id); }, 15s));

    // Kept until the end: the start that gio makes is in its process group.
    Process gio = launch(profile(), "gio", {"open", "plenvak://join/FromDesk7"});
    auto status = gio.wait_exit(30s);
    ASSERT_TRUE(status) << "gio open did not end";
    EXPECT_TRUE(status->success()) << status->describe() << "\n" << gio.read_stderr();
    EXPECT_TRUE(X::wait_until([&] { return x().viewable(w->id); }, 15s)) << "not shown";
    EXPECT_TRUE(X::wait_until(
        [&] {
            EvalResult r = svc().eval(c, "return location.href;");
            return r.ok && r.value == web_url("/#join/FromDesk7");
        },
        15s));
    // The start that gio made handed over and went: one window, the same program.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(shown_main_windows(), 1u);
    EXPECT_TRUE(app().running());
}

TEST_F(JoinLink, AnEntryThereIsMendedOrLeftAsItIs) {
    fs::create_directories(applications());
    const std::string image = "/opt/Plenvak Test/Plenvak.AppImage";
    const std::string exec = "\"" + image + "\" %u";
    struct Case {
        std::string name, existing, expected;
        bool rewritten;
    };
    const Case cases[] = {
        {"another type and an old program",
         "[Desktop Entry]\nType=Application\nName=Plenvak\n# old\nExec=/old/plenvak %u\n"
         "MimeType=text/html;\nNoDisplay=true\n",
         "[Desktop Entry]\nType=Application\nName=Plenvak\n# old\nExec=" + exec +
             "\nMimeType=" + mime + ";text/html;\nNoDisplay=true\n",
         true},
        {"already right",
         "[Desktop Entry]\nType=Application\nName=Plenvak\nExec=" + exec + "\nMimeType=text/html;" +
             mime + ";\nNoDisplay=true\n",
         "", false},
        {"not a key file", "garbage without a group\n",
         "[Desktop Entry]\nType=Application\nName=Plenvak\nExec=" + exec +
             "\nTerminal=false\nMimeType=" + mime + "\nNoDisplay=true\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tools run whatever the entry was: what they write is made anew.
        fs::remove(profile().config / "mimeapps.list");
        fs::remove(applications() / "mimeinfo.cache");
        std::ofstream(entry(), std::ios::binary | std::ios::trunc) << c.existing;
        // An old time stamp, so that any rewrite shows.
        const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
        fs::last_write_time(entry(), old_time);

        // As an image runtime starts it: APPDIR holds the running executable.
        open(
            {.env = {{"APPIMAGE", image}, {"APPDIR", fs::path(program()).parent_path().string()}}});
        ASSERT_TRUE(registered()) << default_handler();
        EXPECT_TRUE(fs::exists(applications() / "mimeinfo.cache"));
        if (c.rewritten) {
            EXPECT_EQ(read_text(entry()), c.expected);
            expect_valid_entry(entry());
        } else {
            EXPECT_EQ(read_text(entry()), c.existing);
            EXPECT_EQ(fs::last_write_time(entry()), old_time) << "rewritten";
        }
        app().kill();
    }
}

TEST_F(JoinLink, TheAutostartEntryIsAValidDesktopEntry) {
    Client c = open();
    EvalResult r =
        svc().eval(c, "return await window.__PLENVAK_DESKTOP__.set({autostart: true});", 15s);
    ASSERT_TRUE(r.ok) << r.error;
    const fs::path autostart = autostart_folder(profile()) / "Plenvak.desktop";
    ASSERT_TRUE(fs::exists(autostart));
    expect_valid_entry(autostart);
}

}  // namespace
}  // namespace e2e
