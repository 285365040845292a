// One running instance: a later start hands its arguments to the running one over the session
// bus and ends with status 0; the running one shows its window and follows a join link.
#include <gio/gio.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "harness/test.h"

namespace e2e {
namespace {

const std::string title = "Plenvak";
const char* const bus_name = "com.plenvak.desktop.SingleInstance";
const char* const object_path = "/com/plenvak/desktop/SingleInstance";
const char* const interface_name = "org.SingleInstance.DBus";

// The test's own connection to the desktop's session bus.
class BusClient {
  public:
    BusClient() {
        GError* error = nullptr;
        bus_ = g_dbus_connection_new_for_address_sync(
            desktop().bus.address().c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus_) throw std::runtime_error(std::string("no bus: ") + error->message);
    }
    ~BusClient() { g_object_unref(bus_); }

    // The reply's text form, or the error's message prefixed with "error: ".
    std::string call(const char* destination, const char* path, const char* interface,
                     const char* method, GVariant* args, const GVariantType* reply_type) {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(bus_, destination, path, interface, method, args,
                                        reply_type, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (!reply) {
            std::string text = std::string("error: ") + error->message;
            g_error_free(error);
            return text;
        }
        gchar* printed = g_variant_print(reply, FALSE);
        std::string text = printed;
        g_free(printed);
        g_variant_unref(reply);
        return text;
    }

    // Takes the single-instance name for this connection; true when it got it.
    bool take_name() {
        return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "RequestName", g_variant_new("(su)", bus_name, 4u /* do not queue */),
                    G_VARIANT_TYPE("(u)")) == "(1,)";
    }

    // The process that owns the single-instance name, none when no one does.
    std::optional<pid_t> owner_pid() {
        std::string reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                 g_variant_new("(s)", bus_name), G_VARIANT_TYPE("(u)"));
        if (reply.rfind("error:", 0) == 0) return std::nullopt;
        return pid_t(std::stol(reply.substr(reply.find_first_of("0123456789"))));
    }

  private:
    GDBusConnection* bus_ = nullptr;
};

class SingleInstance : public Test {
  protected:
    // The first instance, with the web client loaded.
    Client first(std::vector<std::string> args = {}, std::map<std::string, std::string> env = {}) {
        app_.emplace(launch(profile_, app_binary(), std::move(args), std::move(env)));
        return wait_client(*app_, top_document(web_url("/")), 30s);
    }

    // A later start, which must end on its own.
    ExitStatus second(std::vector<std::string> args) {
        Process p = launch(profile_, app_binary(), std::move(args));
        auto status = p.wait_exit(20s);
        if (!status) {
            ADD_FAILURE() << "the second start is still running";
            return p.kill();
        }
        EXPECT_EQ(p.read_stderr(), "") << "the second start did more than hand over";
        return *status;
    }

    // Main windows on screen: a second program would show one of its own (the tray's
    // fallback icon has a window of that title too, which is never on screen).
    std::vector<WindowInfo> main_windows() {
        std::vector<WindowInfo> found;
        for (auto& w : x_.windows())
            if (w.title == title && w.viewable) found.push_back(w);
        return found;
    }

    bool main_window_shown(milliseconds timeout = 15s) {
        return bool(x_.find_window(
            [](const WindowInfo& w) { return w.title == title && w.viewable; }, timeout));
    }

    void hide_to_tray() {
        auto w =
            x_.find_window([](const WindowInfo& i) { return i.title == title && i.viewable; }, 15s);
        ASSERT_TRUE(w) << "no main window on screen";
        x_.close(w->id);
        ASSERT_TRUE(X::wait_until([&] { return !x_.viewable(w->id); }, 15s));
    }

    std::string href(const Client& c) {
        EvalResult r = svc().eval(c, "return location.href;");
        return r.ok ? r.value.get<std::string>() : "(no answer: " + r.error + ")";
    }

    bool wait_href(const Client& c, const std::string& expected, milliseconds timeout = 15s) {
        return X::wait_until([&] { return href(c) == expected; }, timeout, 100ms);
    }

    Profile profile_;
    X x_;
    std::optional<Process> app_;
};

TEST_F(SingleInstance, SecondStartShowsTheRunningWindowAndExits) {
    Client c = first({"--minimized"});
    ASSERT_FALSE(main_window_shown(1s));
    ExitStatus s = second({});
    EXPECT_TRUE(s.success()) << s.describe();
    EXPECT_TRUE(main_window_shown()) << "the running instance did not show its window";
    EXPECT_EQ(main_windows().size(), 1u) << "the second start made a window";
    EXPECT_TRUE(app_->running());
    EXPECT_EQ(href(c), web_url("/"));
}

// A later start is quick because it ends before the toolkit or the web engine is loaded; the
// running one carries its shell in memory.
TEST_F(SingleInstance, ASecondStartLoadsNeitherTheToolkitNorTheWebEngine) {
    first({"--minimized"});
    std::string maps =
        read_bytes(std::filesystem::path("/proc") / std::to_string(app_->pid()) / "maps");
    // From a memory file, or a file in the runtime folder where memory files hold no code.
    EXPECT_NE(maps.find("plenvak-shell"), std::string::npos);
    EXPECT_NE(maps.find("libwebkit2gtk-4.1.so"), std::string::npos);

    // The dynamic loader names every library it loads.
    const auto trace = profile_.root / "loader";
    Process p = launch(profile_, app_binary(), {},
                       {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", trace.string()}});
    auto status = p.wait_exit(20s);
    ASSERT_TRUE(status) << "the second start is still running";
    EXPECT_TRUE(status->success()) << status->describe();
    std::string loaded;
    for (const auto& entry : std::filesystem::directory_iterator(profile_.root))
        if (entry.path().filename().string().starts_with("loader."))
            loaded += read_bytes(entry.path());
    ASSERT_NE(loaded.find("libgio-2.0.so"), std::string::npos) << "no loader trace: " << loaded;
    for (const char* library : {"libgtk-3.so", "libwebkit2gtk-4.1.so", "libsoup-3.0.so"})
        EXPECT_EQ(loaded.find(library), std::string::npos) << library << " was loaded";
}

TEST_F(SingleInstance, SecondStartWithALinkTakesTheRunningWindowToTheCall) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // The ones that give no link first: the page stays where it is, the window still comes.
    const Case cases[] = {
        {{"--minimized", "plenvak://join/AbC123"}, web_url("/")},
        {{"plenvak://join/AbC123", "plenvak://join/Other"}, web_url("/")},
        {{"https://" + std::string(web_host) + "/#join/AbC123"}, web_url("/")},
        {{"not a link"}, web_url("/")},
        {{"plenvak://join/AbC123"}, web_url("/#join/AbC123")},
        {{"plenvak://invite/XyZ9?x=1"}, web_url("/#join/XyZ9")},
    };
    Client c = first();
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.args));
        hide_to_tray();
        ExitStatus s = second(k.args);
        EXPECT_TRUE(s.success()) << s.describe();
        EXPECT_TRUE(main_window_shown());
        // The navigation is asked for before the window is shown: a moment is enough.
        EXPECT_TRUE(wait_href(c, k.expected, k.expected == web_url("/") ? 500ms : 15s)) << href(c);
        EXPECT_EQ(href(c), k.expected);
    }
    EXPECT_EQ(main_windows().size(), 1u);
}

TEST_F(SingleInstance, ThreeStartsAtOnceLeaveOneAndLoseNoLink) {
    std::vector<Process> starts;
    const std::vector<std::vector<std::string>> args = {
        {}, {"plenvak://join/Bbb"}, {"plenvak://join/Ccc"}};
    for (auto& a : args) starts.push_back(launch(profile_, app_binary(), a));

    auto ended = [&] {
        return std::count_if(starts.begin(), starts.end(), [](Process& p) { return !p.running(); });
    };
    ASSERT_TRUE(X::wait_until([&] { return ended() >= 2; }, 30s)) << ended() << " ended";
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(ended(), 2) << "all of them ended";
    size_t survivor = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
        if (starts[i].running()) {
            survivor = i;
            continue;
        }
        auto s = starts[i].wait_exit(0ms);
        EXPECT_TRUE(s->success()) << "start " << i << ": " << s->describe();
    }
    BusClient bus;
    EXPECT_EQ(bus.owner_pid(), starts[survivor].pid());

    // Every link reached the survivor: it ends at the last one handed over, which is the
    // other start's link when the survivor itself came with one.
    std::vector<std::string> allowed;
    if (survivor != 2) allowed.push_back(web_url("/#join/Ccc"));
    if (survivor != 1) allowed.push_back(web_url("/#join/Bbb"));
    Client c = wait_client(starts[survivor], top_document(web_url("/")), 30s);
    EXPECT_TRUE(X::wait_until(
        [&] { return std::find(allowed.begin(), allowed.end(), href(c)) != allowed.end(); }, 15s,
        100ms))
        << "survivor " << survivor << " shows " << href(c);
    EXPECT_EQ(main_windows().size(), 1u);
}

TEST_F(SingleInstance, TheServiceAnswersOnTheSessionBus) {
    Client c = first({"--minimized"});
    BusClient bus;
    EXPECT_EQ(bus.owner_pid(), app_->pid());

    std::string xml = bus.call(bus_name, object_path, "org.freedesktop.DBus.Introspectable",
                               "Introspect", nullptr, G_VARIANT_TYPE("(s)"));
    for (const char* part :
         {R"(<interface name="org.SingleInstance.DBus">)", R"(<method name="ExecuteCallback">)",
          R"(<arg type="as" name="argv" direction="in">)",
          R"(<arg type="s" name="cwd" direction="in">)"})
        EXPECT_NE(xml.find(part), std::string::npos) << part << " in " << xml;

    const gchar* argv[] = {"/opt/Plenvak.AppImage", "plenvak://join/ViaBus7", nullptr};
    EXPECT_EQ(bus.call(bus_name, object_path, interface_name, "ExecuteCallback",
                       g_variant_new("(^ass)", argv, "/tmp"), G_VARIANT_TYPE("()")),
              "()");
    EXPECT_TRUE(main_window_shown());
    EXPECT_TRUE(wait_href(c, web_url("/#join/ViaBus7"))) << href(c);

    // The name is held without letting anyone take it over.
    std::string taken = bus.call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name, 2u /* replace existing */), G_VARIANT_TYPE("(u)"));
    EXPECT_NE(taken, "(1,)") << "the name was taken from the running instance";
    EXPECT_EQ(bus.owner_pid(), app_->pid());
}

TEST_F(SingleInstance, AHandOverThatFailsStopsTheStart) {
    // Something else holds the name and serves no hand-over.
    BusClient squatter;
    ASSERT_TRUE(squatter.take_name());
    Process p = launch(profile_, app_binary(), {"plenvak://join/AbC123"});
    auto status = p.wait_exit(30s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_FALSE(status->exited) << status->describe();
    EXPECT_EQ(status->signal, SIGABRT) << status->describe();
    EXPECT_EQ(p.read_stderr().rfind("error while running Plenvak: failed to forward arguments to "
                                    "the running instance: GDBus.Error:",
                                    0),
              0u)
        << p.read_stderr();
    EXPECT_TRUE(main_windows().empty());
}

TEST_F(SingleInstance, AStartAfterAQuitIsTheFirstAgain) {
    auto folder = profile_.config / "com.plenvak.desktop";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "desktop-settings.json") << R"({"closeToTray":false})";
    first();
    auto w =
        x_.find_window([](const WindowInfo& i) { return i.title == title && i.viewable; }, 15s);
    ASSERT_TRUE(w);
    x_.close(w->id);
    auto status = app_->wait_exit(15s);
    ASSERT_TRUE(status && status->success());

    const uint64_t before = svc().last_client_serial();
    app_.emplace(launch(profile_, app_binary()));
    wait_client(*app_, top_document(web_url("/")), 30s, before);
    EXPECT_TRUE(app_->running());
    EXPECT_EQ(BusClient().owner_pid(), app_->pid());
}

TEST_F(SingleInstance, WithoutASessionBusEveryStartRunsOnItsOwn) {
    const std::map<std::string, std::string> no_bus = {
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (profile_.root / "no-bus").string()}};
    first({}, no_bus);
    const uint64_t before = svc().last_client_serial();
    Process other = launch(profile_, app_binary(), {}, no_bus);
    wait_client(other, top_document(web_url("/")), 30s, before);
    EXPECT_TRUE(other.running());
    EXPECT_TRUE(app_->running());
    EXPECT_TRUE(X::wait_until([&] { return main_windows().size() == 2; }, 15s));
}

}  // namespace
}  // namespace e2e
