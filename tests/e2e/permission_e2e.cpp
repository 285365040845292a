// The permission check in the real engine: which window and which page may call what.
#include "harness/app_test.h"

namespace e2e {
namespace {

// What a call of cmd answers, as the page sees it. The test host has no command handler of
// its own, so a call that passes the check is answered "not found".
std::string call(const Client& page, std::string_view cmd) {
    // The script catches the rejection itself, so a refused call still evaluates normally and its
    // error text comes back as the value. A call that resolves gets a prefix before its JSON, so
    // an empty list reads "answered []" and cannot be mistaken for an error. Dumping cmd as JSON
    // makes it a quoted, escaped script literal.
    EvalResult r = service().eval(page,
                                  "try { return 'answered ' + JSON.stringify(await "
                                  "__SHELL__.core.invoke(" +
                                      nlohmann::json(cmd).dump() +
                                      ", {})); } catch (e) { return String(e); }");
    // A failed evaluation gets its own prefix, so it matches neither refused() nor passed() and
    // the comparison prints the reason.
    return r.ok ? r.value.get<std::string>() : "no answer: " + r.error;
}

// Compared as a whole string, so the name must come back exactly as it was sent, a trailing blank
// included.
std::string refused(std::string_view cmd) {
    return "Command " + std::string(cmd) + " not allowed by ACL";
}
// The permission check comes before the search for a handler: "nope", which is not granted, is
// expected to give refused() and not this text.
std::string passed(std::string_view cmd) {
    return "Command " + std::string(cmd) + " not found";
}

const char* const main_commands[] = {"desktop_info", "toast_push", "set_in_call",
                                     "plugin:notification|notify"};

class Permission : public AppTest {};

TEST_F(Permission, MainWindowCommandsByPageOrigin) {
    // The start page stays put while its probe of the service hangs.
    svc().set(web_host, "/favicon.ico", Response::hanging());
    // One flag covers the four main window commands: a page is expected to get them together or
    // not at all.
    struct Case {
        std::string url;
        bool allowed;
    };
    // Scheme, host and port must all fit, while path, query and fragment play no part. Against the
    // web host's own address, http_url(web_host, "/") differs in scheme and other_port in port
    // alone, and both are refused.
    const Case cases[] = {
        {web_url("/some/path?q=1#frag"), true},
        {https_url(domain, "/"), true},
        {"shell://localhost/index.html?next=x", true},
        {"shell://localhost/toast.html", true},
        {https_url(other_host, "/"), false},
        {http_url(web_host, "/"), false},
        {https_url(web_host, "/", other_port), false},
        {http_url(shell_http_host, "/index.html"), false},
        {"about:blank", false},
        {"data:text/html,<p>data</p>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        new_profile();
        // The label stays "main" throughout, so a different outcome can come only from the
        // address.
        Client page = open_host({{"main", c.url}}, window_document("main"));
        for (const char* cmd : main_commands)
            EXPECT_EQ(call(page, cmd), c.allowed ? passed(cmd) : refused(cmd)) << cmd;
    }
}

TEST_F(Permission, OnlyTheTwoLabelsAreGrantedAnything) {
    // The first three pages are on the host that the test above accepts for "main", so their
    // refusal must come from the label. The labels differ from the granted ones in case ("Main"),
    // entirely ("other") or by one added letter ("toastsx"), which rules out loose and prefix
    // matching.
    start_host({{"Main", web_url("/?l=Main")},
                {"MAIN", web_url("/?l=MAIN")},
                {"other", web_url("/?l=other")},
                {"toastsx", "shell://localhost/toast.html?l=toastsx"}});
    for (const char* label : {"Main", "MAIN", "other", "toastsx"}) {
        Client page = wait_page(window_document(label));
        // One command of the main window, one of the popup and one of the framework: a label
        // mistaken for either granted one would show here.
        for (const char* cmd : {"desktop_info", "toast_list", "plugin:event|listen"})
            EXPECT_EQ(call(page, cmd), refused(cmd)) << label << " " << cmd;
    }
}

TEST_F(Permission, EachWindowGetsOnlyItsOwnCommands) {
    start_host({{"main", web_url("/?w=main")}, {"toasts", "shell://localhost/toast.html"}});
    Client main = wait_page(window_document("main"));
    Client toasts = wait_page(window_document("toasts"));

    for (const char* cmd : {"toast_list", "toast_click", "toast_close", "toast_hover",
                            "plugin:event|listen", "plugin:event|emit"})
        EXPECT_EQ(call(main, cmd), refused(cmd)) << cmd;
    for (const char* cmd :
         {"toast_push", "desktop_info", "notify", "plugin:notification|is_permission_granted"})
        EXPECT_EQ(call(toasts, cmd), refused(cmd)) << cmd;

    // Without this half, tables that refused everything would satisfy the loops above.
    for (const char* cmd : {"toast_list", "toast_click", "toast_close", "toast_hover"})
        EXPECT_EQ(call(toasts, cmd), passed(cmd)) << cmd;
    // The event commands are the framework's own: they answer.
    EvalResult listen =
        svc().eval(toasts, "return typeof await __SHELL__.event.listen('toast-list', () => {})");
    ASSERT_TRUE(listen.ok) << listen.error;
    // A function cannot travel back as JSON, so the script returns its type.
    EXPECT_EQ(listen.value, "function");

    // Names are exact: no other spelling, no other command of the framework or its facilities.
    for (const char* cmd :
         {"Desktop_info", "desktop_info ", "nope", "plugin:opener|open_url",
          "plugin:dialog|message", "plugin:window|close", "plugin:process|exit"}) {
        EXPECT_EQ(call(main, cmd), refused(cmd)) << cmd;
        EXPECT_EQ(call(toasts, cmd), refused(cmd)) << cmd;
    }
    // Fetching a data channel's data needs no grant.
    for (const Client* page : {&main, &toasts})
        EXPECT_EQ(call(*page, "plugin:__SHELL__|fetch-channel-data"), "answered []");
}

TEST_F(Permission, AFrameOfAnotherOriginReachesNothing) {
    svc().set(web_host, "/framed",
              Response::page("<!doctype html><title>framed</title>"
                             "<script src=\"/__drv/driver.js\"></script><iframe src=\"" +
                             https_url(foreign_host, "/inner") + "\"></iframe>"));
    Client top = open_host({{"main", web_url("/framed")}}, top_document(web_url("/framed")));
    // The frame is a client of its own, so the probe below runs in the foreign origin and not in
    // the page around it.
    Client frame = svc().wait_client(frame_document(https_url(foreign_host, "/inner")));

    // The top page calls through the page API; the message handler itself is out of reach
    // of every page script.
    EXPECT_EQ(call(top, "desktop_info"), passed("desktop_info"));
    EXPECT_EQ(svc().eval(top, "return typeof window.webkit").value, "undefined");

    // The answers are collected in order. Reading a property of the cross-origin top window
    // throws, so the lookup of dispatchEvent fails before an event is sent and 'dispatched to top'
    // is never pushed. In the last step the reply listener is added before the dispatch, because
    // events are delivered synchronously; silence for 1500 ms counts as "no reply".
    EvalResult probe = svc().eval(frame, R"JS(
        const seen = [];
        seen.push(typeof window.webkit, typeof window.__SHELL__);
        try { seen.push(typeof window.top.__SHELL__); } catch (e) { seen.push(e.name); }
        try {
            window.top.dispatchEvent(new CustomEvent('__shell:invoke',
                {detail: JSON.stringify({id: 1, cmd: 'desktop_info', args: {}})}));
            seen.push('dispatched to top');
        } catch (e) { seen.push(e.name); }
        // The page API's request event in the frame's own document finds no relay there.
        const reply = new Promise(resolve => {
            window.addEventListener('__shell:reply', e => resolve('reply ' + e.detail));
            setTimeout(() => resolve('no reply'), 1500);
        });
        window.dispatchEvent(new CustomEvent('__shell:invoke',
            {detail: JSON.stringify({id: 1, cmd: 'desktop_info', args: {}})}));
        seen.push(await reply);
        return seen;
    )JS");
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.value, nlohmann::json::parse(
                               R"(["undefined", "undefined", "SecurityError", "SecurityError",
                                   "no reply"])"));
}

}  // namespace
}  // namespace e2e
