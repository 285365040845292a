// The harness itself: desktop, bus, stand-in service, page driver and test host.
#include <gio/gio.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness/app_test.h"
#include "harness/fetch.h"

namespace e2e {
namespace {

using nlohmann::json;

class Harness : public AppTest {};

TEST_F(Harness, DesktopHasWindowManagerAndPrivateBus) {
    EXPECT_EQ(x().window_manager_name(), "Openbox");

    GError* error = nullptr;
    // Connects by the desktop's own address, so the result doesn't depend on the bus that the test
    // program's environment names. The message bus flag makes GIO say Hello first; a bus refuses
    // other calls until then.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        desktop().bus.address().c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // The message is only evaluated when the assertion fails, so the null error of a successful
    // call is never dereferenced.
    ASSERT_NE(bus, nullptr) << error->message;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    ASSERT_NE(reply, nullptr) << error->message;
    // Nothing may be started on demand: only the bus itself is activatable.
    GVariant* names = g_variant_get_child_value(reply, 0);
    gsize count = 0;
    const gchar** list = g_variant_get_strv(names, &count);
    // g_variant_get_strv allocates only the array; the strings still belong to the variant. They
    // are copied here, before names and reply are released, and g_free then frees the array alone.
    std::vector<std::string> activatable(list, list + count);
    g_free(list);
    g_variant_unref(names);
    g_variant_unref(reply);
    g_object_unref(bus);
    EXPECT_EQ(activatable, std::vector<std::string>{"org.freedesktop.DBus"});
}

TEST_F(Harness, ServiceAnswersEveryHostOnEveryListener) {
    struct Case {
        std::string url;
        int status;
        std::string scheme, host;
        int port;
        std::string body_has;
    };
    const Case cases[] = {
        {web_url("/"), 200, "https", std::string(web_host), port, "local stand-in web client"},
        {https_url(domain, "/any/path?x=1"), 200, "https", std::string(domain), port,
         "bare domain"},
        {https_url(foreign_host, "/", other_port), 200, "https", std::string(foreign_host),
         other_port, "foreign.localhost"},
        {http_url(shell_http_host, "/index.html"), 200, "http", std::string(shell_http_host),
         http_port, "shell.localhost"},
        {https_url(other_host, "/favicon.ico"), 404, "https", std::string(other_host), port, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        Fetched f = fetch(c.url);
        ASSERT_EQ(f.status, c.status) << f.error;
        // An empty body_has is found in any text, so the 404 case checks only the status and the
        // recorded request.
        EXPECT_NE(f.body.find(c.body_has), std::string::npos) << f.body;
        auto recorded = svc().requests();
        ASSERT_FALSE(recorded.empty());
        // Refers into the local list, which must outlive it. The last entry is the fetch just
        // made, because no page is open here to make requests of its own.
        const Request& last = recorded.back();
        EXPECT_EQ(last.scheme, c.scheme);
        EXPECT_EQ(last.host, c.host);
        EXPECT_EQ(last.port, c.port);
        EXPECT_EQ(last.method, "GET");
        EXPECT_EQ(last.header("User-Agent"), "plenvak-e2e");
    }
    // Both address families listen on every port.
    for (int p : {port, other_port, http_port}) {
        for (const char* ip : {"127.0.0.1", "::1"}) {
            GSocketClient* client = g_socket_client_new();
            GError* error = nullptr;
            // Literal addresses test each family by itself; a name such as localhost could succeed
            // through either one. The brackets mark where the IPv6 address ends, since this call
            // also takes host:port.
            GSocketConnection* c = g_socket_client_connect_to_host(
                client, (std::string(ip) == "::1" ? "[::1]" : ip), guint16(p), nullptr, &error);
            // Not fatal, so the objects are released and the remaining pairs of port and address
            // are still tried.
            EXPECT_NE(c, nullptr) << ip << " port " << p << ": " << (error ? error->message : "");
            if (c) g_object_unref(c);
            g_clear_error(&error);
            g_object_unref(client);
        }
    }
}

TEST_F(Harness, AnswersSetByATestReplaceTheDefaults) {
    svc().set(web_host, "/broken", Response::status_code(500));
    // The host "*" covers every host: the fetch below gets this answer from foreign_host.
    svc().set("*", "/moved", Response::redirect(web_url("/elsewhere"), 301));
    svc().set(domain, "/late",
              Response::content("{\"late\":true}", "application/json").after(200ms));
    svc().set(web_host, "/stuck", Response::hanging());

    EXPECT_EQ(fetch(web_url("/broken")).status, 500);
    // The 301 itself comes back, so fetch does not follow redirects and the location header can be
    // checked.
    Fetched moved = fetch(https_url(foreign_host, "/moved"));
    EXPECT_EQ(moved.status, 301);
    EXPECT_EQ(moved.headers["location"], web_url("/elsewhere"));
    Fetched late = fetch(https_url(domain, "/late"));
    EXPECT_EQ(late.status, 200);
    EXPECT_EQ(late.body, "{\"late\":true}");
    EXPECT_EQ(late.headers["content-type"], "application/json");

    FetchOptions quick;
    quick.timeout = std::chrono::seconds(1);
    Fetched stuck = fetch(web_url("/stuck"), quick);
    // Status 0 means that no answer came. The request is recorded all the same, which the next
    // check relies on.
    EXPECT_EQ(stuck.status, 0);
    EXPECT_TRUE(svc().wait_request(request_to(web_host, "/stuck"), 1s));

    // Only the exact host is overridden; other hosts keep the default page.
    EXPECT_EQ(fetch(https_url(domain, "/broken")).status, 200);
    svc().clear(web_host, "/broken");
    EXPECT_EQ(fetch(web_url("/broken")).status, 200);

    FetchOptions post;
    post.method = "POST";
    post.body = "hello";
    fetch(web_url("/form?a=b"), post);
    // Taken before the second POST, so r can only be the one with a=b. The later wait for two
    // requests then gives both in order of arrival.
    auto r = svc().wait_request(request_to(web_host, "/form"), 1s);
    fetch(web_url("/form?a=c"), post);
    auto both = svc().wait_requests(request_to(web_host, "/form"), 2, 1s);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].query, "a=c");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "POST");
    EXPECT_EQ(r->query, "a=b");
    EXPECT_EQ(r->body, "hello");
}

TEST_F(Harness, ServiceStopsAndStartsAgain) {
    // 418 is not a default answer, so getting it after the restart shows that answers set earlier
    // outlive stop().
    svc().set(web_host, "/kept", Response::status_code(418));
    svc().stop();
    Fetched down = fetch(web_url("/kept"));
    EXPECT_EQ(down.status, 0);
    EXPECT_FALSE(down.error.empty());
    svc().start();
    EXPECT_EQ(fetch(web_url("/kept")).status, 418);
}

TEST_F(Harness, TestHostPagesAreDriven) {
    svc().set(web_host, "/frames",
              Response::page("<!doctype html><title>frames</title>"
                             "<script src=\"/__drv/driver.js\"></script><iframe src=\"" +
                             https_url(foreign_host, "/inner") + "\"></iframe>"));
    Client main = open_host({{"main", web_url("/?t=1")},
                             {"blank", "about:blank"},
                             {"local", http_url(shell_http_host, "/index.html")},
                             {"frames", web_url("/frames")}},
                            top_document(web_url("/?t=1")));
    EvalResult r = svc().eval(main, "return location.host");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, "app.plenvak.localhost:" + std::to_string(port));

    // The init script drives pages that do not load the driver themselves.
    EXPECT_EQ(main.window, "main");
    Client blank = svc().wait_client(window_document("blank"));
    EXPECT_EQ(blank.href, "about:blank");
    // Scripts may await, and what they return arrives as JSON, here an object holding a number and
    // a string.
    r = svc().eval(blank, "await new Promise(r => setTimeout(r, 10)); return {a: [1, 'x']}");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, json::parse(R"({"a":[1,"x"]})"));

    Client local = svc().wait_client(top_document(http_url(shell_http_host, "/")));
    EXPECT_EQ(svc().eval(local, "return document.title").value, "Stand-in: shell.localhost");

    Client inner = svc().wait_client(frame_document(https_url(foreign_host, "/inner")));
    EXPECT_FALSE(inner.top);
    // Asks the page itself, to confirm what the driver reported in inner.top.
    EXPECT_EQ(svc().eval(inner, "return window === window.top").value, false);

    struct Case {
        std::string script, error;
    };
    // An Error gives its message and a rejected plain string gives its own text. The last wording
    // is that of WebKit's JavaScript engine.
    for (const Case& c : {Case{"throw new Error('boom')", "boom"},
                          Case{"return Promise.reject('plain text')", "plain text"},
                          Case{"return undefinedName", "Can't find variable: undefinedName"}}) {
        r = svc().eval(main, c.script);
        EXPECT_FALSE(r.ok) << c.script;
        EXPECT_EQ(r.error, c.error) << c.script;
    }
    // JSON has no undefined, so it arrives as null with ok set, which keeps it apart from a failed
    // script.
    r = svc().eval(main, "return undefined");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.value.is_null());

    // Found by title: the test host gives each window its label as title.
    WindowInfo w = x().wait_window("main");
    EXPECT_TRUE(w.viewable);
    EXPECT_GT(x().geometry(w.id).width, 100);
}

TEST_F(Harness, DriverSurvivesAServiceRestart) {
    Client main = open_host({{"main", web_url("/")}}, top_document(web_url("/")));
    svc().stop();
    svc().start();
    // The restart cuts off the driver's poll. The longer limit leaves it time to reach the service
    // again.
    EvalResult r = svc().eval(main, "return 6 * 7", 15s);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, 42);
}

// A page left running by another test program polls whichever stand-in holds the port.
TEST_F(Harness, DocumentsOfAnotherProgramAreStopped) {
    Fetched f = fetch(web_url("/__drv/poll?id=stray&href=x&top=1&window=main&token=old"));
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(json::parse(f.body), json::parse(R"({"stop":true})"));
    EXPECT_EQ(svc().clients().size(), 0u);
    // The stray poll claimed window=main, so it would match here had it been registered. With 0ms
    // the look is made once, without waiting.
    EXPECT_FALSE(svc().find_client(window_document("main"), 0ms));
}

// As the start page's probe does when its time is up.
TEST_F(Harness, PageGivesUpOnAHangingAnswer) {
    svc().set(web_host, "/favicon.ico", Response::hanging());
    Client main = open_host({{"main", web_url("/")}}, window_document("main"));
    // The fetches run one after another, each aborted after 300 ms, so the script takes about 900
    // ms. The counter in the query gives each an address of its own, and the second handler turns
    // the rejection into its name, so an abort is a result and not a script error.
    EvalResult r = svc().eval(main, R"(
        const outcomes = [];
        for (let i = 0; i < 3; i++) {
            const ctl = new AbortController();
            setTimeout(() => ctl.abort(), 300);
            outcomes.push(await fetch('/favicon.ico?_=' + i, {mode: 'no-cors', signal: ctl.signal})
                .then(() => 'answered', (e) => e.name));
        }
        return outcomes;)");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, json::parse(R"(["AbortError","AbortError","AbortError"])"));
    EXPECT_EQ(svc().wait_requests(request_to(web_host, "/favicon.ico"), 3, 5s).size(), 3u);

    svc().clear(web_host, "/favicon.ico");
    // With the hanging answer cleared, the default for this path is 404 again.
    r = svc().eval(main, "return (await fetch('/favicon.ico')).status");
    EXPECT_EQ(r.value, 404);
}

// More documents than WebKit opens connections to one host: each one must still answer and
// the pages' own requests must still get through.
TEST_F(Harness, ManyDocumentsOnOneHost) {
    std::vector<std::pair<std::string, std::string>> windows;
    // The number in the query tells the documents apart: window w3 shows /many?i=3, and the loop
    // below waits for exactly that address.
    for (int i = 0; i < 8; ++i)
        windows.emplace_back("w" + std::to_string(i), web_url("/many?i=" + std::to_string(i)));
    start_host(windows);
    for (int i = 0; i < 8; ++i) {
        Client c = wait_page(top_document(web_url("/many?i=" + std::to_string(i))));
        // No answer is set for this path, so the default page gives 200. The request needs a
        // connection while the documents on this host keep polling.
        EvalResult r = svc().eval(c, "return (await fetch('/late-page')).status");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.value, 200);
    }
}

// The processes in a process group, read from /proc.
std::vector<pid_t> group_members(pid_t group) {
    std::vector<pid_t> members;
    for (auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        // Only names made of digits are processes; others, such as "self", are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and this read. The line is then empty, no ')' is
        // found and the entry is skipped.
        std::getline(stat, line);
        // pid (comm) state ppid pgrp ...: comm may hold spaces, so read after its ')'.
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        // For "812 (a (b) c) S 800 790 ..." the rest is " S 800 790 ...", which gives state S,
        // parent 800 and group 790.
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t ppid = 0, pgrp = 0;
        rest >> state >> ppid >> pgrp;
        // The state is not looked at, so a process that has ended but has not been reaped still
        // counts as a member.
        if (pgrp == group) members.push_back(std::stoi(name));
    }
    return members;
}

TEST_F(Harness, KillEndsTheAppWithItsWebProcesses) {
    open_host({{"main", web_url("/")}}, top_document(web_url("/")));
    // Guards the check after the kill: with the first process alone in the group, an empty group
    // would say nothing about WebKit's processes.
    EXPECT_GT(group_members(app().pid()).size(), 1u) << "WebKit's processes share the group";
    app().kill();
    // A single look without waiting, so kill() must return only once the whole group is gone.
    // pid() must still give the old number, which serves as the group's id.
    EXPECT_EQ(group_members(app().pid()), std::vector<pid_t>{});
}

TEST_F(Harness, ClosingTheLastWindowEndsTheTestHost) {
    start_host({{"only", web_url("/")}});
    WindowInfo w = x().wait_window("only");
    // The host counts its open windows: this close takes the count from 1 to 0, and the host then
    // exits with status 0.
    x().close(w.id);
    ASSERT_TRUE(ended_cleanly());
}

}  // namespace
}  // namespace e2e
