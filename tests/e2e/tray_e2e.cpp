// The tray icon as a desktop's tray sees it: the item registers with the watcher, its menu
// comes over dbusmenu, and clicks on the menu show, hide and quit the program.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fakes/status_notifier_watcher.h"
#include "harness/app_test.h"

namespace e2e {
namespace {

class Tray : public AppTest {
  protected:
    // The app, its web client loaded and its tray item registered. The tray's host comes up
    // after the app, as the indicator library registers reliably only with a host that
    // appears once it is connected (README, "What it does not do").
    void start_with_item(Launch how = {}) {
        client_ = open(std::move(how));
        watcher_.emplace(desktop().bus.address());
        auto item = watcher_->wait_item(15s);
        if (!item) throw std::runtime_error("no tray item registered");
        item_ = *item;
    }

    int32_t entry_id(const std::string& label) {
        auto entry = find_entry(watcher_->menu(item_), label);
        if (!entry) throw std::runtime_error("no menu entry " + label);
        return entry->id;
    }

    void click(const std::string& label) { ASSERT_EQ(watcher_->click(item_, entry_id(label)), ""); }

    WindowInfo main_window() { return x().wait_window(main_window_title); }

    bool shown_and_focused(XWindow w) {
        return x().viewable(w) && !x().has_state(w, "_NET_WM_STATE_HIDDEN") &&
               x().active_window() == w;
    }

    void xdotool(std::vector<std::string> args) {
        Process p = display_program("xdotool", std::move(args));
        auto status = p.wait_exit(10s);
        ASSERT_TRUE(status && status->success()) << "xdotool " << p.options().args.front();
    }

    std::optional<StatusNotifierWatcher> watcher_;
    Client client_;
    TrayItem item_;
};

TEST_F(Tray, MenuListsTheEntriesInOrder) {
    start_with_item();
    TrayMenuNode root = watcher_->menu(item_);
    struct Want {
        std::string type, label;
        bool enabled;
    };
    const std::vector<Want> want = {
        {"standard", "Plenvak v0.4.1", false},
        {"separator", "", true},
        {"standard", "Show / hide Plenvak", true},
        {"standard", "Check for updates", true},
        {"standard", "Quit", true},
    };
    std::vector<TrayMenuNode> visible;
    for (auto& child : root.children)
        if (child.visible) visible.push_back(child);
    ASSERT_EQ(visible.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(visible[i].type, want[i].type);
        EXPECT_EQ(visible[i].label, want[i].label);
        if (want[i].type != "separator") EXPECT_EQ(visible[i].enabled, want[i].enabled);
        EXPECT_TRUE(visible[i].children.empty()) << "a submenu";
    }
    EXPECT_EQ(watcher_->property(item_, "Title"), "Plenvak");
    EXPECT_EQ(watcher_->property(item_, "Status"), "Active");
}

TEST_F(Tray, IconIsTheWindowIconInAPrivateFolderRemovedAtQuit) {
    start_with_item();
    std::filesystem::path icon = watcher_->property(item_, "IconName");
    ASSERT_TRUE(icon.is_absolute()) << icon;
    ASSERT_TRUE(std::filesystem::is_regular_file(icon)) << icon;
    struct stat st {};
    ASSERT_EQ(stat(icon.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A PNG of 32 x 32 pixels: the signature, then IHDR with width and height.
    std::ifstream in(icon, std::ios::binary);
    std::vector<unsigned char> head(24);
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    ASSERT_EQ(in.gcount(), 24);
    EXPECT_EQ(std::string(head.begin() + 1, head.begin() + 4), "PNG");
    EXPECT_EQ(std::string(head.begin() + 12, head.begin() + 16), "IHDR");
    auto be32 = [&](size_t at) {
        return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3];
    };
    EXPECT_EQ(be32(16), 32);
    EXPECT_EQ(be32(20), 32);

    // The program may end before it answers the event.
    (void)watcher_->click(item_, entry_id("Quit"));
    ASSERT_TRUE(ended_cleanly()) << "after Quit";
    EXPECT_FALSE(std::filesystem::exists(icon.parent_path())) << icon.parent_path();
}

TEST_F(Tray, ShowHidesAVisibleWindowAndBringsItBack) {
    start_with_item();
    WindowInfo w = main_window();
    ASSERT_TRUE(X::wait_until([&] { return x().viewable(w.id); }, 15s));
    click("Show / hide Plenvak");
    EXPECT_TRUE(X::wait_until([&] { return !x().viewable(w.id); }, 15s)) << "not hidden";
    click("Show / hide Plenvak");
    EXPECT_TRUE(X::wait_until([&] { return shown_and_focused(w.id); }, 15s))
        << "not shown and focused";
    EXPECT_TRUE(app().running());
}

TEST_F(Tray, ShowBringsBackAMinimisedWindow) {
    start_with_item();
    WindowInfo w = main_window();
    ASSERT_TRUE(X::wait_until([&] { return x().viewable(w.id); }, 15s));
    xdotool({"windowminimize", std::to_string(w.id)});
    ASSERT_TRUE(X::wait_until([&] { return x().has_state(w.id, "_NET_WM_STATE_HIDDEN"); }, 15s));
    click("Show / hide Plenvak");
    EXPECT_TRUE(X::wait_until([&] { return shown_and_focused(w.id); }, 15s))
        << "not shown and focused";
}

TEST_F(Tray, ShowBringsUpAWindowStartedHidden) {
    start_with_item({.args = {"--minimized"}});
    // A window never shown may have no X window yet.
    EXPECT_EQ(shown_main_windows(), 0u);
    click("Show / hide Plenvak");
    auto w = find_shown_main_window();
    ASSERT_TRUE(w) << "not shown";
    EXPECT_TRUE(X::wait_until([&] { return shown_and_focused(w->id); }, 15s)) << "not focused";
}

TEST_F(Tray, InertEntriesChangeNothing) {
    start_with_item();
    WindowInfo w = main_window();
    ASSERT_TRUE(X::wait_until([&] { return x().viewable(w.id); }, 15s));
    // The disabled version line and the separator: the program's menu takes both clicks.
    TrayMenuNode root = watcher_->menu(item_);
    std::vector<int32_t> inert;
    for (auto& entry : root.children)
        if (entry.type == "separator" || !entry.enabled) inert.push_back(entry.id);
    ASSERT_EQ(inert.size(), 2u) << "the version line and the separator";
    for (int32_t id : inert) EXPECT_EQ(watcher_->click(item_, id), "") << "entry " << id;
    // The menu's events are handled in order: once this one has hidden the window, the ones
    // before it have had their turn, and none of them showed, hid or ended anything.
    click("Show / hide Plenvak");
    EXPECT_TRUE(X::wait_until([&] { return !x().viewable(w.id); }, 15s))
        << "an inert entry toggled the window too";
    EXPECT_TRUE(app().running());
    EXPECT_TRUE(svc().eval(client_, "return 1;").ok);
    EXPECT_EQ(watcher_->menu(item_).children.size(), 5u);
}

// Where the Ayatana indicator library is absent, the original one, with the same calls, makes
// the icon. Debian has only the Ayatana library: a library folder searched first holds an
// unusable file under its name and the real library under the original's name.
TEST_F(Tray, TheOriginalIndicatorLibraryStandsInWhenAyatanaIsAbsent) {
    void* ayatana = dlopen("libayatana-appindicator3.so.1", RTLD_LAZY | RTLD_LOCAL);
    ASSERT_TRUE(ayatana) << dlerror();
    link_map* loaded = nullptr;
    ASSERT_EQ(dlinfo(ayatana, RTLD_DI_LINKMAP, &loaded), 0);
    const std::filesystem::path libs = profile().root / "libs";
    std::filesystem::create_directories(libs);
    write_bytes(libs / "libayatana-appindicator3.so.1", "not a shared object");
    std::filesystem::create_symlink(loaded->l_name, libs / "libappindicator3.so.1");
    dlclose(ayatana);

    start_with_item({.env = {{"LD_LIBRARY_PATH", libs.string()}}});
    // Without the second name the set-up step fails and the program ends: it runs and its icon
    // works.
    EXPECT_TRUE(app().running());
    EXPECT_EQ(watcher_->property(item_, "Title"), "Plenvak");
    WindowInfo w = main_window();
    ASSERT_TRUE(X::wait_until([&] { return x().viewable(w.id); }, 15s));
    click("Show / hide Plenvak");
    EXPECT_TRUE(X::wait_until([&] { return !x().viewable(w.id); }, 15s)) << "not hidden";
}

}  // namespace
}  // namespace e2e
