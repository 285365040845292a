// One running instance: a later start hands its arguments to the running one over the session
// bus and ends with status 0; the running one shows its window and follows a join link.
#include <gio/gio.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fakes/instance_owner.h"
#include "harness/app_test.h"

namespace e2e {
namespace {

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
    ~BusClient() {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    GDBusConnection* connection() const { return bus_; }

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

class SingleInstance : public AppTest {
  protected:
    // A later start, which must end on its own.
    ExitStatus second(std::vector<std::string> args) {
        Process p = launch(profile(), app_binary(), std::move(args));
        auto status = p.wait_exit(20s);
        if (!status) {
            ADD_FAILURE() << "the second start is still running";
            return p.kill();
        }
        EXPECT_EQ(p.read_stderr(), "") << "the second start did more than hand over";
        return *status;
    }

    void hide_to_tray() {
        auto w = find_shown_main_window();
        ASSERT_TRUE(w) << "no main window on screen";
        x().close(w->id);
        ASSERT_TRUE(X::wait_until([&] { return !x().viewable(w->id); }, 15s));
    }

    // From now on the page keeps the address of every fragment change it sees.
    void record_links(const Client& c) {
        EvalResult r = svc().eval(c,
                                  "window.__links = [];"
                                  "addEventListener('hashchange', (e) => __links.push(e.newURL));"
                                  "return null;");
        ASSERT_TRUE(r.ok) << r.error;
    }
    std::vector<std::string> links(const Client& c) {
        EvalResult r = svc().eval(c, "return window.__links;");
        return r.ok ? r.value.get<std::vector<std::string>>() : std::vector<std::string>{};
    }

    std::string href(const Client& c) {
        EvalResult r = svc().eval(c, "return location.href;");
        return r.ok ? r.value.get<std::string>() : "(no answer: " + r.error + ")";
    }

    bool wait_href(const Client& c, const std::string& expected, milliseconds timeout = 15s) {
        return X::wait_until([&] { return href(c) == expected; }, timeout, 100ms);
    }
};

TEST_F(SingleInstance, SecondStartShowsTheRunningWindowAndExits) {
    Client c = open({.args = {"--minimized"}});
    ASSERT_FALSE(find_shown_main_window(1s));
    ExitStatus s = second({});
    EXPECT_TRUE(s.success()) << s.describe();
    EXPECT_TRUE(find_shown_main_window()) << "the running instance did not show its window";
    EXPECT_EQ(shown_main_windows(), 1u) << "the second start made a window";
    EXPECT_TRUE(app().running());
    EXPECT_EQ(href(c), web_url("/"));
}

// A later start is quick because it ends before the toolkit or the web engine is loaded; the
// running one carries its shell in memory.
TEST_F(SingleInstance, ASecondStartLoadsNeitherTheToolkitNorTheWebEngine) {
    open({.args = {"--minimized"}});
    std::string maps =
        read_bytes(std::filesystem::path("/proc") / std::to_string(app().pid()) / "maps");
    // From a memory file, or a file in the runtime folder where memory files hold no code.
    EXPECT_NE(maps.find("plenvak-shell"), std::string::npos);
    EXPECT_NE(maps.find("libwebkit2gtk-4.1.so"), std::string::npos);

    // The dynamic loader names every library it loads.
    const auto trace = profile().root / "loader";
    Process p = launch(profile(), app_binary(), {},
                       {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", trace.string()}});
    auto status = p.wait_exit(20s);
    ASSERT_TRUE(status) << "the second start is still running";
    EXPECT_TRUE(status->success()) << status->describe();
    std::string loaded;
    for (const auto& entry : std::filesystem::directory_iterator(profile().root))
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
    Client c = open();
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.args));
        hide_to_tray();
        ExitStatus s = second(k.args);
        EXPECT_TRUE(s.success()) << s.describe();
        EXPECT_TRUE(find_shown_main_window());
        // The navigation is asked for before the window is shown: a moment is enough.
        EXPECT_TRUE(wait_href(c, k.expected, k.expected == web_url("/") ? 500ms : 15s)) << href(c);
        EXPECT_EQ(href(c), k.expected);
    }
    EXPECT_EQ(shown_main_windows(), 1u);
}

TEST_F(SingleInstance, StartsAtOnceLeaveOneAndLoseNoLink) {
    // Three first starts at once: one of them stays.
    std::vector<Process> starts;
    for (int i = 0; i < 3; ++i) starts.push_back(launch(profile(), app_binary()));
    auto survivors = [&] {
        return std::count_if(starts.begin(), starts.end(), [](Process& p) { return p.running(); });
    };
    ASSERT_TRUE(X::wait_until([&] { return survivors() <= 1; }, 30s)) << survivors() << " run";
    ASSERT_EQ(survivors(), 1) << "all of them ended";
    auto survivor =
        std::find_if(starts.begin(), starts.end(), [](Process& p) { return p.running(); });
    for (auto& p : starts) {
        if (&p == &*survivor) continue;
        EXPECT_TRUE(p.wait_exit(0ms)->success()) << p.wait_exit(0ms)->describe();
    }
    BusClient bus;
    EXPECT_EQ(bus.owner_pid(), survivor->pid());
    Client c = wait_client(*survivor, top_document(web_url("/")), 30s);
    EXPECT_TRUE(survivor->running());

    // Then several second starts at once, each with a link of its own: the page follows
    // every one of them.
    record_links(c);
    const std::vector<std::string> codes = {"Aaa", "Bbb", "Ccc", "Ddd", "Eee"};
    std::vector<Process> later;
    for (auto& code : codes)
        later.push_back(launch(profile(), app_binary(), {"plenvak://join/" + code}));
    for (auto& p : later) {
        auto status = p.wait_exit(30s);
        ASSERT_TRUE(status) << "a second start is still running";
        EXPECT_TRUE(status->success()) << status->describe();
    }
    std::vector<std::string> want;
    for (auto& code : codes) want.push_back(web_url("/#join/" + code));
    std::vector<std::string> got;
    X::wait_until(
        [&] {
            got = links(c);
            return got.size() >= want.size();
        },
        15s, 100ms);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << "the page saw these links";
    EXPECT_EQ(shown_main_windows(), 1u);
    EXPECT_EQ(bus.owner_pid(), survivor->pid());
}

// What a later start hands over is its arguments and working directory as they are, with
// every byte that is not valid text replaced by U+FFFD (the bus carries text only).
TEST_F(SingleInstance, AHandOverCarriesTheArgumentsAndTheFolderAsSent) {
    InstanceOwner owner(desktop().bus.address(), InstanceOwner::Answer::accept);
    const std::filesystem::path folder = profile().root / "dir-\xfe-\u00e9";
    std::filesystem::create_directories(folder);
    Process p = launch(profile(), app_binary(),
                       {"plenvak://join/Ab\xff", "caf\xe9", "--minimized", "\u6f22 \U0001F600", ""},
                       {}, folder);
    auto status = p.wait_exit(20s);
    ASSERT_TRUE(status) << "the second start is still running";
    EXPECT_TRUE(status->success()) << status->describe() << "\n" << p.read_stderr();
    auto got = owner.wait_hand_over(0ms);
    ASSERT_TRUE(got) << "nothing was handed over";
    const std::vector<std::string> want = {app_binary().string(), "plenvak://join/Ab\uFFFD",
                                           "caf\uFFFD",           "--minimized",
                                           "\u6f22 \U0001F600",   ""};
    EXPECT_EQ(got->argv, want);
    EXPECT_EQ(got->cwd, (profile().root / "dir-\uFFFD-\u00e9").string());
    EXPECT_EQ(shown_main_windows(), 0u);
}

// An owner that is going (it gave the name up and says so) or gone (it left without an
// answer): the start takes the name and runs as the first, with its own link.
TEST_F(SingleInstance, AHandOverThatFindsTheOwnerGoneTakesTheName) {
    struct Case {
        const char* name;
        InstanceOwner::Answer answer;
    };
    const Case cases[] = {{"exiting", InstanceOwner::Answer::exiting},
                          {"vanished", InstanceOwner::Answer::vanish}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        InstanceOwner owner(desktop().bus.address(), k.answer);
        Process& p = start({.args = {"plenvak://join/Took" + std::string(k.name)}});
        ASSERT_TRUE(owner.wait_hand_over(20s)) << "the start did not try to hand over";
        wait_page(top_document(web_url("/#join/Took" + std::string(k.name))));
        EXPECT_TRUE(p.running());
        EXPECT_EQ(BusClient().owner_pid(), p.pid());
        p.kill();
    }
}

TEST_F(SingleInstance, TheServiceAnswersOnTheSessionBus) {
    Client c = open({.args = {"--minimized"}});
    BusClient bus;
    EXPECT_EQ(bus.owner_pid(), app().pid());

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
    EXPECT_TRUE(find_shown_main_window());
    EXPECT_TRUE(wait_href(c, web_url("/#join/ViaBus7"))) << href(c);

    // The name is held without letting anyone take it over.
    std::string taken = bus.call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name, 2u /* replace existing */), G_VARIANT_TYPE("(u)"));
    EXPECT_NE(taken, "(1,)") << "the name was taken from the running instance";
    EXPECT_EQ(bus.owner_pid(), app().pid());
}

TEST_F(SingleInstance, AHandOverThatFailsStopsTheStart) {
    // Something else holds the name and serves no hand-over.
    BusClient squatter;
    ASSERT_TRUE(squatter.take_name());
    Process p = launch(profile(), app_binary(), {"plenvak://join/AbC123"});
    auto status = p.wait_exit(30s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_FALSE(status->exited) << status->describe();
    EXPECT_EQ(status->signal, SIGABRT) << status->describe();
    EXPECT_EQ(p.read_stderr().rfind("error while running Plenvak: failed to forward arguments to "
                                    "the running instance: GDBus.Error:",
                                    0),
              0u)
        << p.read_stderr();
    EXPECT_EQ(shown_main_windows(), 0u);
}

// Stops a process the moment the bus says it gave up the single-instance name: the stop comes
// from the connection's own reading thread, before the process can get much further with its
// exit. A process that only loses the name as it dies is found dead.
class StopAtRelease {
  public:
    explicit StopAtRelease(pid_t pid) : pid_(pid), bus_(client_.connection()) {
        filter_ = g_dbus_connection_add_filter(bus_, on_message, this, nullptr);
        // The match rule that has the bus send the signal at all.
        subscription_ = g_dbus_connection_signal_subscribe(
            bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", bus_name, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               gpointer) {},
            nullptr, nullptr);
        // A round trip on the same connection: the rule is in place once it returns.
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
            nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    ~StopAtRelease() {
        g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_dbus_connection_remove_filter(bus_, filter_);
    }
    bool released() const { return released_; }

  private:
    static GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                    gpointer data) {
        auto* self = static_cast<StopAtRelease*>(data);
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_SIGNAL &&
            g_strcmp0(g_dbus_message_get_member(message), "NameOwnerChanged") == 0) {
            const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
            GVariant* body = g_dbus_message_get_body(message);
            if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) {
                g_variant_get(body, "(&s&s&s)", &name, &old_owner, &new_owner);
                if (g_strcmp0(name, bus_name) == 0 && *new_owner == '\0' && !self->released_) {
                    ::kill(self->pid_, SIGSTOP);
                    self->released_ = true;
                }
            }
        }
        return message;
    }

    pid_t pid_;
    BusClient client_;
    GDBusConnection* bus_;
    guint filter_ = 0, subscription_ = 0;
    std::atomic<bool> released_{false};
};

// The state letter of /proc/PID/stat: 'T' stopped, 'Z' ended but not yet reaped; none when
// there is no such process.
std::optional<char> process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto paren = text.rfind(')');
    if (paren == std::string::npos || paren + 2 >= text.size()) return std::nullopt;
    return text[paren + 2];
}

// A quit gives the name up before the process goes: a start that comes meanwhile, while the
// old instance is still on its way out, is the first again and keeps its own link.
TEST_F(SingleInstance, AStartAfterAQuitIsTheFirstAgain) {
    write_settings(profile(), R"({"closeToTray":false})");
    open();
    auto w = find_shown_main_window();
    ASSERT_TRUE(w);
    {
        StopAtRelease stop(app().pid());
        x().close(w->id);
        ASSERT_TRUE(X::wait_until([&] { return stop.released(); }, 15s)) << "the name stayed";
        std::optional<char> state;
        X::wait_until(
            [&] {
                state = process_state(app().pid());
                return state != 'S' && state != 'R' && state != 'D';
            },
            10s);
        ASSERT_EQ(state, 'T') << "the quitting instance held the name until it ended";
    }

    const uint64_t before = svc().last_client_serial();
    Process next = launch(profile(), app_binary(), {"plenvak://join/After"});
    wait_client(next, top_document(web_url("/#join/After")), 30s, before);
    EXPECT_TRUE(next.running());
    EXPECT_EQ(BusClient().owner_pid(), next.pid());

    app().signal(SIGCONT);
    auto status = app().wait_exit(15s);
    ASSERT_TRUE(status && status->success());
    EXPECT_TRUE(next.running());
}

TEST_F(SingleInstance, WithoutASessionBusEveryStartRunsOnItsOwn) {
    const std::map<std::string, std::string> no_bus = {
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (profile().root / "no-bus").string()}};
    open({.env = no_bus});
    const uint64_t before = svc().last_client_serial();
    Process other = launch(profile(), app_binary(), {}, no_bus);
    wait_client(other, top_document(web_url("/")), 30s, before);
    EXPECT_TRUE(other.running());
    EXPECT_TRUE(app().running());
    EXPECT_TRUE(X::wait_until([&] { return shown_main_windows() == 2; }, 15s));
}

}  // namespace
}  // namespace e2e
