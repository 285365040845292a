// Self-update in the running app: the feed on the service's bare domain, packages signed at
// test time, an application image given by APPIMAGE and APPDIR as an image runtime gives them
// (the image a copy of a marker program), or the app run from a copy of its own file. The first
// check comes 15 s after start and the reminder 20 s after it, so these tests wait for them.
#include <glib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fakes/notification_server.h"
#include "fakes/status_notifier_watcher.h"
#include "harness/app_test.h"
#include "harness/updates.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string feed_path = "/download/latest.json";
const std::string package_path = "/download/Plenvak-0.4.2.AppImage";
// The ready dialog is found by this window title, so the same text also serves to show that no
// dialog came.
const std::string ready_title = "Plenvak update";
const std::string ready_body =
    "A new version of Plenvak is ready. Open the tray menu and pick Restart to update.";
// 15 s to the first check and 20 s to the reminder make 35 s, which leaves 10 s for the download
// and a slow machine.
constexpr auto check_wait = 45s;  // the first check and a reminder tick, with room

class Updater : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        if (updater_key_dir().empty()) GTEST_SKIP() << "the build carries a real update key";
        notifications_.emplace(desktop().bus.address());
        apps_ = profile().root / "apps";
        temp_ = profile().root / "tmp";
        fs::create_directories(apps_);
        fs::create_directories(temp_);
        image_ = apps_ / "Plenvak.AppImage";
        old_image_ = read_bytes(marker_binary());
        write_bytes(image_, old_image_);
        ASSERT_EQ(chmod(image_.c_str(), 0751), 0);
        svc().set(domain, feed_path, Response::status_code(204));
    }

    // The app as an image runtime starts it: APPIMAGE names the image, and APPDIR the folder
    // that holds the running executable.
    void launch_app(std::vector<std::string> args = {}, fs::path program = app_binary()) {
        launch_with(program, std::move(args),
                    {{"APPIMAGE", image_.string()},
                     {"APPDIR", fs::canonical(program).parent_path().string()}});
    }
    void launch_with(const fs::path& program, std::vector<std::string> args,
                     std::map<std::string, std::string> env) {
        env.emplace("MARKER_OUT", (profile().root / "marker.log").string());
        env.emplace("TMPDIR", temp_.string());
        start({.args = std::move(args), .env = std::move(env), .program = program});
    }
    // The app's own file copied to `path`, which becomes the image the tests look at in place
    // of the marker's copy.
    void run_from_copy_at(const fs::path& path) {
        fs::remove(image_);
        fs::create_directories(path.parent_path());
        fs::copy_file(app_binary(), path);
        ASSERT_EQ(chmod(path.c_str(), 0751), 0);
        image_ = path;
        old_image_ = read_bytes(path);
    }

    // The feed offers 0.4.2 with this package, signed with this trusted comment.
    void offer(const std::string& package, const std::string& comment = "timestamp:1\tfile:p") {
        // The signature covers the package as served: for an archive that is the archive, not the
        // image inside it.
        json manifest = {{"version", "v0.4.2"},
                         {"pub_date", "2026-12-20T08:00:00Z"},
                         {"platforms",
                          {{"linux-x86_64-appimage",
                            {{"url", https_url(domain, package_path)},
                             {"signature", sign_package(package, comment)}}}}}};
        svc().set(domain, feed_path, Response::content(manifest.dump(), "application/json"));
        svc().set(domain, package_path, Response::content(package, "application/octet-stream"));
    }

    bool wait_log(const std::string& message, milliseconds timeout = check_wait) {
        return app().wait_output("updater: " + message + "\n", timeout, true);
    }
    std::string log_file() {
        try {
            return read_bytes(updater_log_file(profile()));
        } catch (const std::exception&) {
            return "";
        }
    }

    WindowInfo ready_dialog() {
        auto w = x().find_window(
            [](const WindowInfo& i) { return i.title == ready_title && i.viewable; }, check_wait);
        if (!w) throw std::runtime_error("no ready dialog came");
        return *w;
    }
    // Answers the dialog from the keyboard, as a user would.
    void answer(const WindowInfo& dialog, const char* keys) {
        x().activate(dialog.id);
        ASSERT_TRUE(X::wait_until([&] { return x().active_window() == dialog.id; }, 10s))
            << "the dialog did not take the focus";
        x().key(keys);
    }

    // Once the package of this size is downloaded, answers the dialog with "Restart now": the
    // app ends with status 0 and the new image starts.
    void restart_now(size_t package_size) {
        ASSERT_TRUE(wait_log("v0.4.2 downloaded and signature verified (" +
                             std::to_string(package_size) + " bytes)"));
        answer(ready_dialog(), "Return");
        ASSERT_TRUE(ended_cleanly(20s)) << "the app did not end for the restart";
        ASSERT_TRUE(X::wait_until([&] { return !marker_lines().empty(); }, 10s))
            << "the new image was not started\n"
            << log_file();
    }

    // The old image is in place, whole and executable, and no backup folder is left.
    void expect_old_image() {
        EXPECT_EQ(read_bytes(image_), old_image_);
        struct stat st;
        ASSERT_EQ(stat(image_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0751u);
        expect_no_backup_folder();
    }
    void expect_no_backup_folder() {
        for (const fs::path& dir : {temp_, profile().cache, image_.parent_path()}) {
            for (const auto& e : fs::directory_iterator(dir)) {
                EXPECT_FALSE(e.path().filename().string().starts_with("self-update-")) << e.path();
            }
        }
        const fs::path folder = image_.parent_path();
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
    // A temporary file beside the image as an install killed midway leaves it: named after
    // the image and its writer, a process that has ended.
    fs::path plant_leftover() {
        Process ended = launch(profile(), "true");
        if (!ended.wait_exit(10s)) throw std::runtime_error("true did not end");
        const fs::path leftover = image_.parent_path() / ("." + image_.filename().string() + "." +
                                                          std::to_string(ended.pid()) + ".0.tmp");
        write_bytes(leftover, "half an image");
        return leftover;
    }
    std::vector<std::string> marker_lines() {
        std::vector<std::string> lines;
        try {
            std::istringstream in(read_bytes(profile().root / "marker.log"));
            for (std::string l; std::getline(in, l);) lines.push_back(l);
        } catch (const std::exception&) {
        }
        return lines;
    }
    size_t requests_to_feed() { return svc().requests(request_to(domain, feed_path)).size(); }

    // The tray's host comes up once the app runs, as the indicator library registers
    // reliably only with a host that appears once it is connected (README).
    TrayItem tray_item() {
        if (!watcher_) watcher_.emplace(desktop().bus.address());
        auto item = watcher_->wait_item(15s);
        if (!item) throw std::runtime_error("no tray item registered");
        return *item;
    }
    // The text of the menu's updater entry (the fourth entry, after the separator).
    std::string update_entry_text(const TrayItem& item) {
        std::vector<TrayMenuNode> visible;
        for (auto& child : watcher_->menu(item).children)
            if (child.visible) visible.push_back(child);
        return visible.size() == 5 ? visible[3].label : "";
    }
    bool wait_update_entry(const TrayItem& item, const std::string& text) {
        return X::wait_until([&] { return update_entry_text(item) == text; }, 10s, 100ms);
    }
    void click_update_entry(const TrayItem& item) {
        auto entry = find_entry(watcher_->menu(item), update_entry_text(item));
        ASSERT_TRUE(entry);
        ASSERT_EQ(watcher_->click(item, entry->id), "");
    }

    std::optional<NotificationServer> notifications_;
    std::optional<StatusNotifierWatcher> watcher_;
    fs::path apps_, temp_, image_;
    std::string old_image_;
};

TEST_F(Updater, ABuildWithoutAKeyLogsSoAndNeverChecks) {
    launch_app({}, binary_dir() / "plenvak-no-key");
    ASSERT_TRUE(wait_log("no updater public key in this build: updates off", 30s));
    EXPECT_TRUE(std::regex_search(log_file(), std::regex("^[0-9]+ no updater public key in this "
                                                         "build: updates off\n$")))
        << log_file();
    // Past the first check's time: nothing asked the feed.
    std::this_thread::sleep_for(18s);
    EXPECT_EQ(requests_to_feed(), 0u);
    EXPECT_TRUE(app().running());
}

TEST_F(Updater, AFeedWithNothingNewIsLoggedUpToDate) {
    launch_app();
    ASSERT_TRUE(wait_log("up to date"));
    auto requests = svc().requests(request_to(domain, feed_path));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    EXPECT_TRUE(std::regex_search(log_file(), std::regex("^[0-9]+ up to date\n$"))) << log_file();
}

// A package that is the marker program with a tail of its own: another image, byte for byte.
std::string new_marker_image(const std::string& tag) {
    // Bytes after the end of an ELF program don't stop it from running. The result still works as
    // the marker but differs from old_image_, and the tag keeps the images of different tests
    // apart.
    return read_bytes(marker_binary()) + "\nnew image " + tag + "\n";
}

// With `tar` the package is a gzipped archive that holds the image, otherwise it is the image
// itself.
struct Installable {
    const char* name;
    bool tar;
};

// GoogleTest finds this by its name and uses it to show the parameter in its output; otherwise it
// would print the raw bytes of the struct.
void PrintTo(const Installable& p, std::ostream* os) {
    *os << p.name;
}

class UpdaterInstalls : public Updater, public ::testing::WithParamInterface<Installable> {};

TEST_P(UpdaterInstalls, RestartNowReplacesTheImageAndStartsItWithTheSameArguments) {
    const std::string fresh = new_marker_image(GetParam().name);
    const std::string package =
        GetParam().tar ? gzip_tar({{"README.md", "notes"}, {"Plenvak-0.4.2.AppImage", fresh}})
                       : fresh;
    offer(package);
    const fs::path leftover = plant_leftover();
    launch_app({"--e2e-start", "two words"});
    wait_page();
    ASSERT_TRUE(wait_log("found v0.4.2 (running v0.4.1), downloading"));
    ASSERT_NO_FATAL_FAILURE(restart_now(package.size()));
    std::this_thread::sleep_for(1s);
    auto lines = marker_lines();
    ASSERT_EQ(lines.size(), 1u);
    // The one instance that runs now could take the single-instance name: the old one let go.
    EXPECT_TRUE(lines[0].find(" name=primary ") != std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" args=--e2e-start|two words")) << lines[0];
    EXPECT_EQ(read_bytes(image_), fresh);
    struct stat st;
    ASSERT_EQ(stat(image_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_FALSE(fs::exists(leftover)) << "what an earlier install left is still there";
    expect_no_backup_folder();
    EXPECT_NE(log_file().find(" installing v0.4.2\n"), std::string::npos) << log_file();
}

INSTANTIATE_TEST_SUITE_P(Packages, UpdaterInstalls,
                         ::testing::Values(Installable{"elf", false}, Installable{"tar", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// `error` is the text expected after "install failed: ".
struct Faulty {
    const char* name;
    std::string package;
    std::string error;
};

void PrintTo(const Faulty& p, std::ostream* os) {
    *os << p.name;
}

class UpdaterFailedInstalls : public Updater, public ::testing::WithParamInterface<Faulty> {};

TEST_P(UpdaterFailedInstalls, LeaveTheOldImageAndTheAppRunning) {
    offer(GetParam().package);
    launch_app();
    wait_page();
    answer(ready_dialog(), "Return");
    ASSERT_TRUE(wait_log("install failed: " + GetParam().error, 20s));
    EXPECT_TRUE(app().running());
    expect_old_image();
    EXPECT_TRUE(marker_lines().empty());
}

// The archive's two names are near misses: one lacks the suffix and the other has it in lower
// case, so the match on ".AppImage" must respect case.
INSTANTIATE_TEST_SUITE_P(
    Packages, UpdaterFailedInstalls,
    ::testing::Values(Faulty{"script", "#!/bin/sh\necho not an image\n" + std::string(64, '#'),
                             "invalid updater binary format"},
                      Faulty{"tar_without_image",
                             gzip_tar({{"Plenvak-0.4.2", "x"}, {"Plenvak.appimage", "y"}}),
                             "binary for the current target not found in the archive"}),
    [](const auto& info) { return std::string(info.param.name); });

// An app that runs from its own file, not from an image: with APPIMAGE unset, or set by another
// image that started it (a launcher, a browser shipped as an image, opening a join link).
struct OwnFile {
    const char* name;
    bool foreign_image;
};

void PrintTo(const OwnFile& p, std::ostream* os) {
    *os << p.name;
}

class UpdaterOwnFile : public Updater, public ::testing::WithParamInterface<OwnFile> {
  protected:
    // The Exec value of a desktop entry as the desktop reads it: the key file's value, split
    // into words by the command line rules.
    std::vector<std::string> exec_words(const fs::path& entry) {
        std::vector<std::string> words;
        GKeyFile* file = g_key_file_new();
        if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
            gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
            gchar** argv = nullptr;
            if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
                for (gchar** a = argv; *a; ++a) words.emplace_back(*a);
                g_strfreev(argv);
            }
            g_free(exec);
        }
        g_key_file_free(file);
        return words;
    }
    void expect_valid_entry(const fs::path& entry) {
        Process validate = launch(profile(), "desktop-file-validate", {entry.string()});
        auto status = validate.wait_exit(30s);
        ASSERT_TRUE(status) << "desktop-file-validate did not end";
        EXPECT_TRUE(status->success()) << entry << ": " << status->describe() << "\n"
                                       << validate.read_stdout() << validate.read_stderr();
    }
};

TEST_P(UpdaterOwnFile, TheEntriesNameItAndTheRestartStartsTheNewFileWithTheSameArguments) {
    run_from_copy_at(profile().root / "My Apps (1)" / "Plenvak");
    const fs::path foreign = apps_ / "Browser.AppImage";
    const std::string foreign_bytes = "another application's image";
    write_bytes(foreign, foreign_bytes);
    fs::create_directories(profile().root / "mount_Browser");
    std::map<std::string, std::string> env;
    if (GetParam().foreign_image) {
        env = {{"APPIMAGE", foreign.string()},
               {"APPDIR", (profile().root / "mount_Browser").string()}};
    }
    const std::string fresh = new_marker_image(GetParam().name);
    offer(fresh);
    launch_with(image_, {"--e2e-start", "two words"}, env);
    Client c = wait_page();

    // Both entries start this program's file, one word whatever its path holds.
    EvalResult r =
        svc().eval(c, "return await window.__PLENVAK_DESKTOP__.set({autostart: true});", 15s);
    ASSERT_TRUE(r.ok) << r.error;
    const fs::path autostart = autostart_folder(profile()) / "Plenvak.desktop";
    const fs::path handler = profile().data / "applications" / "Plenvak-handler.desktop";
    ASSERT_TRUE(X::wait_until([&] { return fs::exists(handler); }, 20s)) << "no handler entry";
    for (const fs::path& entry : {autostart, handler}) {
        SCOPED_TRACE(entry.filename().string());
        expect_valid_entry(entry);
        auto words = exec_words(entry);
        ASSERT_EQ(words.size(), 2u) << read_bytes(entry);
        EXPECT_EQ(words[0], image_.string());
        EXPECT_EQ(read_bytes(entry).find(foreign.string()), std::string::npos);
    }

    ASSERT_NO_FATAL_FAILURE(restart_now(fresh.size()));
    auto lines = marker_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].find(" name=primary ") != std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" args=--e2e-start|two words")) << lines[0];
    EXPECT_EQ(read_bytes(image_), fresh);
    expect_no_backup_folder();
    EXPECT_EQ(read_bytes(foreign), foreign_bytes);
}

INSTANTIATE_TEST_SUITE_P(Starts, UpdaterOwnFile,
                         ::testing::Values(OwnFile{"no_image", false},
                                           OwnFile{"another_image", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Updater, ARestartThatCannotStartTheNewImageSaysWhyAndKeepsTheAppRunning) {
    offer(new_marker_image("not runnable"));
    launch_app();
    Client c = wait_page();
    // The image loses its execute permission while the app runs; the install keeps the mode.
    ASSERT_EQ(chmod(image_.c_str(), 0644), 0);
    answer(ready_dialog(), "Return");
    const std::string why =
        "restart failed: cannot start " + image_.string() + ": Permission denied";
    ASSERT_TRUE(wait_log(why, 20s)) << app().read_stderr();
    EXPECT_NE(log_file().find(" " + why + "\n"), std::string::npos) << log_file();
    EXPECT_EQ(read_bytes(image_), new_marker_image("not runnable"));
    EXPECT_TRUE(marker_lines().empty());

    // Still the whole program: the page answers, and it still owns the single instance, so a
    // second start hands over to it and ends.
    EXPECT_TRUE(app().running());
    EvalResult r = svc().eval(c, "return 6 * 7;");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, 42);
    Process second = launch(profile(), app_binary());
    auto second_status = second.wait_exit(20s);
    ASSERT_TRUE(second_status) << "the second start did not hand over";
    EXPECT_TRUE(second_status->success()) << second_status->describe();
    EXPECT_TRUE(app().running());
}

TEST_F(Updater, AHiddenWindowGetsOneNotificationPerVersion) {
    offer(new_marker_image("hidden"));
    launch_app({"--minimized"});
    auto first = notifications_->wait_call(notify_summary("Plenvak"), check_wait);
    ASSERT_TRUE(first) << "no notification came";
    EXPECT_TRUE(is_plain_notification(*first, "Plenvak", ready_body));
    // The next reminder ticks bring neither another notification nor a dialog.
    std::this_thread::sleep_for(22s);
    EXPECT_EQ(notifications_->calls().size(), 1u);
    EXPECT_FALSE(x().find_window(ready_title, 0ms));
    EXPECT_EQ(read_bytes(image_), old_image_);
}

TEST_F(Updater, DuringACallNoCheckReachesTheServer) {
    offer(new_marker_image("call"));
    launch_app();
    Client c = wait_page();
    EvalResult r = svc().eval(c, "return await __SHELL__.core.invoke('set_in_call', {on: true});");
    ASSERT_TRUE(r.ok) << r.error;
    std::this_thread::sleep_for(20s);  // past the first check's time
    EXPECT_EQ(requests_to_feed(), 0u);
    EXPECT_EQ(app().read_stderr().find("updater: "), std::string::npos) << app().read_stderr();
}

TEST_F(Updater, RestartNowDuringACallDoesNothing) {
    offer(new_marker_image("call"));
    launch_app();
    Client c = wait_page();
    WindowInfo dialog = ready_dialog();
    EvalResult r = svc().eval(c, "return await __SHELL__.core.invoke('set_in_call', {on: true});");
    ASSERT_TRUE(r.ok) << r.error;
    answer(dialog, "Return");
    ASSERT_TRUE(
        X::wait_until([&] { return !x().exists(dialog.id) || !x().viewable(dialog.id); }, 10s));
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(app().running());
    EXPECT_EQ(app().read_stderr().find("installing"), std::string::npos);
    EXPECT_EQ(app().read_stderr().find("Later"), std::string::npos);
    expect_old_image();
}

TEST_F(Updater, ClosingTheDialogMeansLater) {
    offer(new_marker_image("later"));
    launch_app();
    wait_page();
    answer(ready_dialog(), "Escape");
    ASSERT_TRUE(wait_log("user chose Later", 10s));
    EXPECT_TRUE(app().running());
    EXPECT_NE(log_file().find(" user chose Later\n"), std::string::npos) << log_file();
    expect_old_image();
}

TEST_F(Updater, TheTrayItemFollowsThePendingUpdateAndInstallsItAtOnce) {
    const std::string fresh = new_marker_image("tray");
    offer(fresh);
    launch_app({"--minimized"});
    TrayItem item = tray_item();
    EXPECT_EQ(update_entry_text(item), "Check for updates");
    ASSERT_TRUE(wait_log("v0.4.2 downloaded and signature verified (" +
                         std::to_string(fresh.size()) + " bytes)"));
    ASSERT_TRUE(wait_update_entry(item, "Restart to update to v0.4.2")) << update_entry_text(item);

    click_update_entry(item);  // no dialog asks again
    ASSERT_TRUE(ended_cleanly(20s)) << "the app did not end for the restart";
    ASSERT_TRUE(X::wait_until([&] { return marker_lines().size() == 1; }, 10s));
    EXPECT_EQ(read_bytes(image_), fresh);
    EXPECT_FALSE(x().find_window(ready_title, 0ms));
}

TEST_F(Updater, DuringACallTheTrayItemOnlySaysTheUpdateWaits) {
    offer(new_marker_image("tray call"));
    launch_app({"--minimized"});
    Client c = wait_page();
    TrayItem item = tray_item();
    ASSERT_TRUE(
        app().wait_output("updater: v0.4.2 downloaded and signature verified", check_wait, true));
    EvalResult r = svc().eval(c, "return await __SHELL__.core.invoke('set_in_call', {on: true});");
    ASSERT_TRUE(r.ok) << r.error;
    notifications_->clear();
    click_update_entry(item);
    auto note = notifications_->wait_call(notify_summary("Plenvak"), 10s);
    ASSERT_TRUE(note);
    EXPECT_TRUE(is_plain_notification(*note, "Plenvak",
                                      "You're in a call. The update will wait until it ends."));
    EXPECT_TRUE(app().running());
    EXPECT_EQ(app().read_stderr().find("installing"), std::string::npos);
    EXPECT_EQ(update_entry_text(item), "Restart to update to v0.4.2");
    expect_old_image();
}

// Without a key no check runs by itself, but the tray's item still checks when asked.
TEST_F(Updater, TheTrayItemChecksByHandEvenWithoutAKey) {
    launch_app({}, binary_dir() / "plenvak-no-key");
    TrayItem item = tray_item();
    click_update_entry(item);
    auto note = notifications_->wait_call(notify_summary("Plenvak"), 15s);
    ASSERT_TRUE(note) << "no notification";
    // The program's file name differs from the shipped one's: summary and body tell.
    EXPECT_EQ(note->body, "Plenvak is up to date (v0.4.1).");
    // This one request comes from the click, as a build without a key makes none by itself.
    EXPECT_EQ(requests_to_feed(), 1u);
    EXPECT_TRUE(wait_log("up to date", 5s));

    // A failing feed is only logged.
    svc().set(domain, feed_path, Response::status_code(404));
    notifications_->clear();
    click_update_entry(item);
    EXPECT_TRUE(
        wait_log("check failed: Could not fetch a valid release JSON from the remote", 15s));
    // The log line may come before a notification would, so the list is read only after a short
    // wait.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(notifications_->calls().empty());
}

}  // namespace
}  // namespace e2e
