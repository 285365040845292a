// Desktop notifications in the real engine: the page's web Notification API, replaced by the
// notification facility's page script, reaches the desktop's notification service (a recording
// stand-in on the test bus) in the app's main window, and stays quiet where the permission
// tables refuse it (the popup window's label, shown by the test host).
#include <optional>
#include <string>
#include <vector>

#include "fakes/notification_server.h"
#include "harness/app_test.h"

namespace e2e {
namespace {

using nlohmann::json;

// A page for the stand-in that counts unhandled rejections and errors from its first script
// on, before anything it runs can reject.
std::string watched_page(std::string_view title) {
    // The title is pasted into the markup as it stands, so pass plain text such as "web client"; a
    // `<` in it would be read as HTML.
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + std::string(title) +
           "</title>\n"
           "<script>window.__noise = [];\n"
           "addEventListener('unhandledrejection', (e) => __noise.push('rejection: ' + "
           "String(e.reason)));\n"
           "addEventListener('error', (e) => __noise.push('error: ' + e.message));</script>\n"
           "<script src=\"/__drv/driver.js\"></script>\n"
           "</head><body>notifications</body></html>\n";
}

// Lets every call made so far be answered: the answers come back in order, so once a later
// call is answered, those before it have been too, and their promise handlers have run.
constexpr std::string_view settle = R"(
await __SHELL__.core.invoke('plugin:notification|is_permission_granted').catch(() => {});
await new Promise((r) => setTimeout(r, 0));
)";

class Notifications : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        server_.emplace(desktop().bus.address());
    }

    std::optional<NotificationServer> server_;
};

class NotificationsInApp : public Notifications {
  protected:
    Client open() {
        svc().set(web_host, "/", Response::page(watched_page("web client")));
        return AppTest::open();
    }
};

TEST_F(NotificationsInApp, WebNotificationReachesTheDesktopAsItsOneNotifyCall) {
    Client c = open();
    // The constructor hands back no promise to wait on, so the script returns at once and the test
    // waits at the server's end instead.
    run(c, "new Notification('Hi', {body: 'there'}); return null;");

    auto call = server_->wait_call(notify_summary("Hi"), 10s);
    ASSERT_TRUE(call) << "no Notify call arrived";
    EXPECT_TRUE(is_plain_notification(*call, "Hi", "there"));
    // The wait above looks only for the summary "Hi"; the total shows that no call with another
    // summary came along with it.
    EXPECT_EQ(server_->calls().size(), 1u);
}

TEST_F(NotificationsInApp, PermissionIsGrantedAndNotificationsKeepTheirOrder) {
    Client c = open();
    // `permission` is a plain property read with no promise behind it, so it is polled until it
    // says granted.
    EXPECT_TRUE(wait_true(c, "return Notification.permission === 'granted';"));
    EXPECT_EQ(run(c, "return await Notification.requestPermission();"), "granted");
    EXPECT_EQ(run(c, "return await __SHELL__.notification.isPermissionGranted();"), true);

    // A bare text stands for the title; the page's other options do not reach the desktop.
    run(c, R"(
new Notification('one');
new Notification('two', {body: 'b2', tag: 't', icon: 'x.png', data: {a: 1}});
await __SHELL__.notification.sendNotification('three');
await __SHELL__.notification.sendNotification({title: 'four', body: 'b4'});
return null;)");
    auto calls = server_->wait_calls(4, 10s);
    // Fatal, so that a missing call is reported as a count rather than as a confusing difference
    // between the lists below.
    ASSERT_EQ(calls.size(), 4u);
    std::vector<std::pair<std::string, std::string>> got;
    for (auto& n : calls) {
        got.emplace_back(n.summary, n.body);
        // Notification 'two' was made with a tag, an icon and data; empty hints show that none of
        // them was passed on there.
        EXPECT_TRUE(n.hints.empty()) << n.summary;
    }
    // Comparing vectors checks the order too. 'one' and 'two' come from constructors nobody
    // awaits, 'three' and 'four' from awaited calls, and they must still arrive as they were made.
    // A missing body arrives as an empty text.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"one", ""}, {"two", "b2"}, {"three", ""}, {"four", "b4"}};
    EXPECT_EQ(got, want);
    // Without this a late rejection from one of the four sends could come after `__noise` was read
    // and go unnoticed.
    run(c, std::string(settle) + "return null;");
    EXPECT_EQ(run(c, "return __noise;"), json::array());
}

TEST_F(NotificationsInApp, BadOptionsGetTheArgumentErrorAndSendNothing) {
    Client c = open();
    EvalResult r = invoke(c, "plugin:notification|notify", "{options: {title: 5}}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error,
              "invalid args `options` for command `plugin:notification|notify`: "
              "invalid type: integer `5`, expected a string");
    r = invoke(c, "plugin:notification|notify");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error,
              "invalid args `options` for command `plugin:notification|notify`: "
              "command plugin:notification|notify missing required key options");
    // a good one after them is the only one that arrives
    run(c, "new Notification('after'); return null;");
    ASSERT_TRUE(server_->wait_call(notify_summary("after"), 10s));
    EXPECT_EQ(server_->calls().size(), 1u);
}

TEST_F(NotificationsInApp, EveryDefaultCommandAnswers) {
    Client c = open();
    struct Case {
        std::string command;
        std::string args;  // JSON
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"notify", R"({"options":{"title":"n","body":"nb"}})", "null"},
        {"show", R"({"options":{"title":"s"}})", "null"},
        {"batch", R"({"notifications":[{"title":"b1"},{"title":"b2","body":null}]})", "null"},
        {"is_permission_granted", "{}", "true"},
        {"request_permission", "{}", R"("granted")"},
        {"permission_state", "{}", R"("granted")"},
        {"check_permissions", "{}", R"({"display":"granted"})"},
        {"get_active", "{}", "[]"},
        {"get_pending", "{}", "[]"},
        {"list_channels", "{}", "[]"},
        {"cancel", R"({"notifications":[1,2]})", "null"},
        {"remove_active", "{}", "null"},
        {"create_channel", R"({"id":"c","name":"C"})", "null"},
        {"delete_channel", R"({"id":"c"})", "null"},
        {"register_action_types", R"({"types":[]})", "null"},
        {"register_listener", R"({"event":"actionPerformed","handler":"__CHANNEL__:1"})", "1"},
        {"remove_listener", R"({"event":"actionPerformed","channelId":1})", "null"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.command);
        EvalResult r = invoke(c, "plugin:notification|" + k.command, k.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.value, json::parse(k.answer));
    }
    auto calls = server_->wait_calls(4, 10s);
    std::vector<std::string> summaries;
    for (auto& n : calls) summaries.push_back(n.summary);
    EXPECT_EQ(summaries, (std::vector<std::string>{"n", "s", "b1", "b2"}));
}

TEST_F(NotificationsInApp, FacilityMemberIsReadOnly) {
    Client c = open();
    // The assignment sits in a strict function because outside strict mode writing to a read-only
    // property fails silently and `threw` would stay false. `fns` is read after the attempt, so it
    // also shows that the member survived.
    json got = run(c, R"(
const d = Object.getOwnPropertyDescriptor(__SHELL__, 'notification');
let threw = false;
try { (() => { 'use strict'; __SHELL__.notification = {}; })(); } catch (e) { threw = true; }
const p = Object.getOwnPropertyDescriptor(Notification, 'permission');
return { writable: d.writable, configurable: d.configurable, threw,
         setter: !!(p && p.set), fns: typeof __SHELL__.notification.sendNotification };
)");
    EXPECT_EQ(got, json::parse(R"({"writable":false,"configurable":false,"threw":true,
                                   "setter":false,"fns":"function"})"));
}

// The popup window's label: the permission tables refuse every notification command there.
class NotificationsRefused : public Notifications {
  protected:
    Client open() {
        const std::string address = web_url("/refused");
        svc().set(web_host, "/refused", Response::page(watched_page("refused")));
        return open_host({{"toasts", address}}, top_document(address));
    }
};

TEST_F(NotificationsRefused, PageStaysQuietAndPermissionStaysDefault) {
    Client c = open();
    // The first settle lets calls made while the page loaded be answered; its own call is refused
    // too, hence the catch inside it. The second comes after the constructor, so that a rejection
    // left unhandled there would be in `__noise` before it is returned.
    json got = run(c, std::string(settle) + R"(
const made = new Notification('refused', {body: 'x'});
const asked = await Notification.requestPermission();
let viaShell = null;
try { await __SHELL__.notification.isPermissionGranted(); } catch (e) { viaShell = String(e); }
)" + std::string(settle) + R"(
return { permission: Notification.permission, asked, title: made.title, viaShell, noise: __noise };
)");
    // The web API hides the refusal: the object is made, with its title, and the request resolves
    // to "default". The facility's own function rejects with the permission check's text. Each
    // inner pair starts with a string, so the list becomes a JSON object.
    EXPECT_EQ(
        got,
        json({{"permission", "default"},
              {"asked", "default"},
              {"title", "refused"},
              {"viaShell", "Command plugin:notification|is_permission_granted not allowed by ACL"},
              {"noise", json::array()}}));
    EXPECT_TRUE(server_->calls().empty());
}

}  // namespace
}  // namespace e2e
