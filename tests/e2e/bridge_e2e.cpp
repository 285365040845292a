// The desktop bridge in the real engine: what its members send, its full-screen emulation (in
// the page and under the window manager), the in-call tracker, the offline banner.
//
// Two hosts. The app itself, whose main window gets the bridge as its init script, serves the
// cases that need real commands and the real window. The test host serves the cases that need
// a script in the page before the bridge (a stand-in peer-connection constructor, a page without
// `__SHELL__`, a page that starts offline): there the page loads the bridge's own text as its
// first script, which is what an init script amounts to.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/app_test.h"
#include "harness/page_calls.h"

namespace e2e {
namespace {

using nlohmann::json;

// Read from the source tree once, at the first call, then shared by reference. The same text is
// served to host pages as a script and evaluated by hand in the tests that run the bridge inside a
// page that is already open.
const std::string& bridge_text() {
    static const std::string text = read_bytes(source_dir() / "src" / "bridge.js");
    return text;
}

// A path without a host, so the script tag in the page resolves it against whatever host served
// that page. The fixture registers it for "*" to match.
constexpr std::string_view bridge_path = "/__bridge.js";
// The recorder posts its beacons here. `beacons` filters on this path, and the test about leaving
// the page waits for a request to it.
constexpr std::string_view sent_path = "/__sent";

// Wraps `__SHELL__.core.invoke` to record each call the bridge makes: in `window.__sent`, and
// as a beacon to the stand-in, which outlives the page (calls made while the page goes away).
// `pass` hands the call on to the shell; otherwise it resolves with null.
std::string recorder_script(bool pass) {
    // The wrapper replaces `invoke` on the existing core object, so it sees a bridge call provided
    // the bridge looks `invoke` up when it calls. Arguments are copied through JSON at once, so a
    // later change to the object cannot alter the record; a call without arguments is recorded as
    // null. Without a shell the script stops after creating `__sent`, which therefore always
    // exists. The record's key order, cmd then args, matters: one test compares the beacon body as
    // text.
    return R"(
window.__sent = [];
(() => {
    const shell = window.__SHELL__;
    if (!shell || !shell.core) return;
    const real = shell.core.invoke;
    shell.core.invoke = (cmd, args) => {
        const record = { cmd, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) };
        window.__sent.push(record);
        navigator.sendBeacon(')" +
           std::string(sent_path) + R"(', JSON.stringify(record));
        return )" +
           (pass ? "real(cmd, args)" : "Promise.resolve(null)") + R"(;
    };
})();
)";
}

// What one test page contains. The defaults give a page that loads the bridge itself and whose
// commands are recorded but answered with null, so no real window or setting changes.
struct PageSpec {
    bool load_bridge = true;    // the test host: the page loads the bridge as its first script
    // Needed where the test depends on the shell's real answer or on the real window following.
    // With false a command still leaves a record but has no effect outside the page.
    bool pass_calls = false;    // the recorder hands calls on to the shell
    std::string before_bridge;  // the test host: runs before the bridge and the recorder
    std::string body;           // the page's own markup and scripts
};

// The order of the scripts is the point here: driver, the test's own preparation, the bridge, the
// recorder, then the body. Preparation has to come before the bridge to change what it finds at
// its start, and listeners in the body are added after the bridge's own.
std::string bridge_page(const PageSpec& spec) {
    std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>bridge</title>\n";
    html += "<script src=\"/__drv/driver.js\"></script>\n";
    if (!spec.before_bridge.empty()) html += "<script>" + spec.before_bridge + "</script>\n";
    if (spec.load_bridge) html += "<script src=\"" + std::string(bridge_path) + "\"></script>\n";
    // Comes after the bridge, so commands the bridge might send while its script is still running
    // are not recorded. It also comes after `before_bridge`, so it sees a shell object that the
    // test has removed as missing.
    html += "<script>" + recorder_script(spec.pass_calls) + "</script>\n";
    html += "</head><body>\n" + spec.body + "\n</body></html>\n";
    return html;
}

// The commands the page sent, as recorded by the stand-in (in the order they arrived).
std::vector<json> beacons(Service& svc) {
    std::vector<json> out;
    // Takes in the beacons of every page since the requests were last cleared, not just those of
    // the current page. A body that is not JSON makes the parse throw, which fails the test.
    for (auto& r : svc.requests(request_to(web_host, sent_path)))
        out.push_back(json::parse(r.body));
    return out;
}

// Keydown listeners of the page itself on window and document, both phases.
constexpr std::string_view page_key_listeners = R"(<script>
window.__keys = [];
for (const target of [window, document]) {
    for (const capture of [true, false]) {
        target.addEventListener('keydown', (e) => window.__keys.push(e.key), capture);
    }
}
</script>)";

class Bridge : public AppTest {
  protected:
    // The document has run its own scripts (the bridge among them, where the page loads it):
    // the page driver can answer before that.
    Client loaded(Client client) {
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
        // After a timeout the client is still returned, and the failure names its address.
        EXPECT_TRUE(wait_true(client, "return document.readyState === 'complete';", 15s))
            << client.href;
        return client;
    }
};

// The app itself, its web client page replaced by one of the test's.
class BridgeInApp : public Bridge {
  protected:
    // Takes the spec by value because it overrides one field. Loading the bridge from the page as
    // well would run it a second time.
    Client open(PageSpec spec) {
        spec.load_bridge = false;  // the app's main window has it as its init script
        // The page must be in place before the app starts, since the main window asks for it
        // during the start.
        svc().set(web_host, "/", Response::page(bridge_page(spec)));
        start();
        return loaded(wait_page());
    }
};

// The test host with one window "main" showing a page of the test.
class BridgeInHost : public Bridge {
  protected:
    void SetUp() override {
        Bridge::SetUp();
        // Registered for any host, because pages are served under more than one: the web client's
        // host and the HTTP form of the local pages.
        svc().set("*", bridge_path, Response::content(bridge_text(), "text/javascript"));
    }
    // Sets the page first and starts the host second, so a test calls it once for each start it
    // wants. Tests that loop over cases call it again with a new spec, which replaces the page at
    // the same path.
    Client open(const PageSpec& spec, std::string_view path = "/bridge") {
        svc().set(web_host, path, Response::page(bridge_page(spec)));
        return open_address(web_url(path));
    }
    // Waits for the page whose top document has this address, so it also works for pages that
    // `bridge_page` did not build, such as the local start page.
    Client open_address(const std::string& address) {
        start_host({{"main", address}});
        return loaded(wait_page(top_document(address)));
    }
};

// --- the bridge object -------------------------------------------------------------------

TEST_F(BridgeInApp, IsThereInTheWebClientWithItsMembersInOrderAndNoCapture) {
    Client c = open({});
    // `Object.keys` gives string keys in the order they were added, so comparing the array checks
    // the order of the members as well as their names. `capture` is tested with `in`, which would
    // also find a member that is present but undefined.
    json got = run(c, R"(
const d = window.__PLENVAK_DESKTOP__;
return { keys: Object.keys(d), isDesktop: d.isDesktop, capture: 'capture' in d,
         windows: /Windows/i.test(navigator.userAgent) };
)");
    // A braced list of pairs that each start with a string becomes a JSON object, while the list
    // of names has single strings as elements and stays an array.
    json want = {{"keys",
                  {"isDesktop", "info", "set", "setPtt", "onPtt", "setKeys", "onKey", "notify",
                   "popup", "onPopupClick", "setFullscreen"}},
                 {"isDesktop", true},
                 {"capture", false},
                 {"windows", false}};
    EXPECT_EQ(got, want);
}

TEST_F(BridgeInApp, InfoReachesTheShell) {
    // The call has to reach the shell here: with the default recorder the answer would be null and
    // the next assertion would fail.
    Client c = open({.pass_calls = true});
    json got = run(c, "return await window.__PLENVAK_DESKTOP__.info();");
    // Fatal, because `value` throws on anything that is not an object. On an object a missing key
    // gives "", which then shows up as an ordinary mismatch.
    ASSERT_TRUE(got.is_object()) << got;
    EXPECT_EQ(got.value("platform", ""), "linux") << got;
    EXPECT_EQ(got.value("pttMethod", ""), "hotkey") << got;
    json sent = run(c, "return window.__sent;");
    // Exactly one command, with an empty object for its arguments. Null here would mean that
    // `info` passed no arguments at all.
    EXPECT_EQ(sent, json::parse(R"([{"cmd":"desktop_info","args":{}}])"));
}

TEST_F(BridgeInApp, MembersSendTheirArgumentObjects) {
    Client c = open({});
    struct Case {
        std::string call;
        std::string sent;  // the one command call, as JSON
    };
    // The expected texts pin the conversions. Flags go by truthiness: 1 gives true, 0 and '' give
    // false. A falsy code, key, title or body becomes "", and a title of 7 becomes "7". A missing
    // item gives all defaults, and an unknown field such as `x` is dropped. For ttl, '12' gives
    // 12, 7.9 is cut to 7, and 'soon' is not a number and gives 0.
    const std::vector<Case> cases = {
        {"info()", R"({"cmd":"desktop_info","args":{}})"},
        {"set(null)", R"({"cmd":"desktop_set","args":{"args":{}}})"},
        {"set({closeToTray:false})",
         R"({"cmd":"desktop_set","args":{"args":{"closeToTray":false}}})"},
        {"setPtt(1)", R"({"cmd":"set_ptt","args":{"enabled":true,"code":""}})"},
        {"setPtt(0, 'F8')", R"({"cmd":"set_ptt","args":{"enabled":false,"code":"F8"}})"},
        {"setKeys('KeyM')", R"({"cmd":"set_keys","args":{"mute":"KeyM","deafen":""}})"},
        // Key values go as they are, not as texts.
        {"setKeys(0, 5)", R"({"cmd":"set_keys","args":{"mute":"","deafen":5}})"},
        {"notify(0, 'b')", R"({"cmd":"notify","args":{"title":"","body":"b"}})"},
        {"notify(7, null)", R"({"cmd":"notify","args":{"title":"7","body":""}})"},
        {"popup()",
         R"({"cmd":"toast_push","args":{"item":{"tag":"","title":"","body":"","avatar":"","color":"","ttl":0}}})"},
        {"popup({tag:'t', title:'T', body:'B', avatar:'a.png', color:'#fff', ttl:'12', x:1})",
         R"({"cmd":"toast_push","args":{"item":{"tag":"t","title":"T","body":"B","avatar":"a.png","color":"#fff","ttl":12}}})"},
        {"popup({tag:3, ttl:7.9})",
         R"({"cmd":"toast_push","args":{"item":{"tag":"3","title":"","body":"","avatar":"","color":"","ttl":7}}})"},
        {"popup({ttl:-3})",
         R"({"cmd":"toast_push","args":{"item":{"tag":"","title":"","body":"","avatar":"","color":"","ttl":-3}}})"},
        // Signed 32-bit: wraps around as the page language's integer conversion does.
        {"popup({ttl:2**32 + 5})",
         R"({"cmd":"toast_push","args":{"item":{"tag":"","title":"","body":"","avatar":"","color":"","ttl":5}}})"},
        {"popup({ttl:'soon'})",
         R"({"cmd":"toast_push","args":{"item":{"tag":"","title":"","body":"","avatar":"","color":"","ttl":0}}})"},
        {"setFullscreen('')", R"({"cmd":"set_fullscreen","args":{"on":false}})"},
        {"setFullscreen('yes')", R"({"cmd":"set_fullscreen","args":{"on":true}})"},
    };
    for (const auto& k : cases) {
        // All cases share one page, so the record is emptied before each call. Awaiting the member
        // makes a rejection fail its own case instead of passing unnoticed.
        json sent = run(c,
                        "window.__sent.length = 0;\n"
                        "await window.__PLENVAK_DESKTOP__." +
                            k.call +
                            ";\n"
                            "return window.__sent;");
        // Wrapped in an array of one, so a case that sends a second command fails as surely as one
        // that sends the wrong arguments.
        EXPECT_EQ(sent, json::array({json::parse(k.sent)})) << k.call;
    }
}

TEST_F(BridgeInApp, SubscriptionsReadTheirDetailsAndEndOnRequest) {
    Client c = open({});
    // Fires each event with a full, an empty or falsy, and a missing detail, then unsubscribes and
    // fires once more. An event made without a detail carries null, so the handlers must cope with
    // that.
    json got = run(c, R"(
const d = window.__PLENVAK_DESKTOP__;
const seen = { ptt: [], key: [], click: [] };
const offPtt = d.onPtt((v) => seen.ptt.push(v));
const offKey = d.onKey((v) => seen.key.push(v));
const offClick = d.onPopupClick((v) => seen.click.push(v));
const fire = (name, detail) => window.dispatchEvent(new CustomEvent(name, { detail }));
fire('plenvak-ptt', { down: true });
fire('plenvak-ptt', { down: 0 });
fire('plenvak-ptt');
fire('plenvak-key', { what: 'mute' });
fire('plenvak-key', { what: '' });
fire('plenvak-key');
fire('plenvak-popup-click', { tag: 42 });
fire('plenvak-popup-click');
offPtt(); offKey(); offClick();
fire('plenvak-ptt', { down: true });
fire('plenvak-key', { what: 'deafen' });
fire('plenvak-popup-click', { tag: 'late' });
return seen;
)");
    // The push-to-talk value is made a boolean, so 0 and a missing detail both give false. A key
    // event with no name is dropped, leaving just "mute". A popup click is always passed on: the
    // tag 42 arrives as the text "42" and a missing one as "". Nothing from after the
    // unsubscribing appears.
    EXPECT_EQ(got, json::parse(R"({"ptt":[true,false,false],"key":["mute"],"click":["42",""]})"));
}

TEST_F(BridgeInApp, RunningTheScriptAgainChangesNothing) {
    Client c = open({.pass_calls = true});
    // The indirect eval runs the text in the global scope, as a script tag would. The record is
    // emptied after this second run, so what follows counts the effects of later events alone.
    json got = run(c,
                   "const before = window.__PLENVAK_DESKTOP__;\n"
                   "(0, eval)(" +
                       js_string(bridge_text()) +
                       ");\n"
                       "window.__sent.length = 0;\n"
                       "window.dispatchEvent(new CustomEvent('plenvak-trim'));\n"
                       "await document.body.requestFullscreen();\n"
                       "await document.exitFullscreen();\n"
                       "return { same: window.__PLENVAK_DESKTOP__ === before,\n"
                       "         sent: window.__sent.map((s) => s.cmd) };");
    // One trim event gives one command, and entering and leaving full screen give one each. A
    // second set of listeners or a second wrapping of the full-screen methods would show up here
    // as repeated commands.
    EXPECT_EQ(
        got,
        json::parse(R"({"same":true,"sent":["trim_memory","set_fullscreen","set_fullscreen"]})"));
}

TEST_F(BridgeInHost, WithoutShellCommandsRejectNotReadyAndThePageSideStillWorks) {
    // The shell object goes before the bridge runs. The recorder then finds nothing to wrap, so
    // this test judges the commands by how their promises end and not by `__sent`.
    Client c = open({.before_bridge = "delete window.__SHELL__;"});
    // Each member is called inside the try and awaited there, so a direct throw and a rejected
    // promise are reported alike. Subscriptions and full screen are tried afterwards: the page
    // part must finish even though its window command has no shell to go to.
    json got = run(c, R"(
const d = window.__PLENVAK_DESKTOP__;
const calls = { info: () => d.info(), set: () => d.set({}), setPtt: () => d.setPtt(true, 'F8'),
                setKeys: () => d.setKeys(), notify: () => d.notify('a', 'b'),
                popup: () => d.popup(), setFullscreen: () => d.setFullscreen(true) };
const out = {};
for (const [name, call] of Object.entries(calls)) {
    try { await call(); out[name] = 'resolved'; }
    catch (e) { out[name] = (e instanceof Error ? 'Error: ' : 'not an Error: ') + e.message; }
}
let ptt = null;
d.onPtt((v) => { ptt = v; });
window.dispatchEvent(new CustomEvent('plenvak-ptt', { detail: { down: true } }));
await document.body.requestFullscreen();
const full = document.fullscreenElement === document.body;
await document.exitFullscreen();
return { shell: typeof window.__SHELL__, out, ptt, full, after: document.fullscreenElement };
)");
    const std::string not_ready = "Error: desktop bridge not ready";
    json want = {{"shell", "undefined"},
                 {"out",
                  {{"info", not_ready},
                   {"set", not_ready},
                   {"setPtt", not_ready},
                   {"setKeys", not_ready},
                   {"notify", not_ready},
                   {"popup", not_ready},
                   {"setFullscreen", not_ready}}},
                 {"ptt", true},
                 {"full", true},
                 {"after", nullptr}};
    EXPECT_EQ(got, want);
}

// --- full screen in the page ---------------------------------------------------------------

constexpr std::string_view two_elements = R"(
<div id="a" style="color: red; padding: 3px">A</div>
<div id="b" popover="auto">B</div>
<script>
window.__events = [];
for (const id of ['a', 'b']) {
    document.getElementById(id).addEventListener('fullscreenchange', (e) => {
        if (e.currentTarget === e.target) window.__events.push(id);
    });
}
document.addEventListener('fullscreenchange', (e) => {
    window.__events.push(e.target === document ? 'document' : 'bubbled:' + e.target.id);
});
</script>)";

TEST_F(BridgeInApp, RequestOnAThenOnBMovesFullScreenWithEventsAndCommands) {
    // Commands go on to the shell, so the page steps are checked while the real window is also
    // being asked to change.
    Client c = open({.pass_calls = true, .body = std::string(two_elements)});
    // `take` returns what has gathered since the last step and empties both lists, so each step
    // shows its own events and commands. The request options are passed to check that they are
    // accepted; the promise must resolve with undefined, as the standard method's does.
    json got = run(c, R"(
const a = document.getElementById('a'), b = document.getElementById('b');
const take = () => {
    const r = { events: window.__events.slice(), sent: window.__sent.map((s) => s.args.on),
                current: document.fullscreenElement && document.fullscreenElement.id,
                webkit: document.webkitFullscreenElement && document.webkitFullscreenElement.id };
    window.__events.length = 0; window.__sent.length = 0;
    return r;
};
const steps = {};
steps.enabled = document.fullscreenEnabled;
steps.resolved = (await a.requestFullscreen({ navigationUI: 'hide' })) === undefined;
steps.a = take();
await b.webkitRequestFullscreen();
steps.b = take();
await b.requestFullscreen();
steps.again = take();
await document.webkitExitFullscreen();
steps.exit = take();
return steps;
)");
    // An event reaches the element first and then bubbles to the document, hence the pairs. Moving
    // from a to b is a full exit followed by an entry: two pairs of events and the commands false,
    // true. Asking again for the element that is already full screen resolves without events or
    // commands.
    json want = json::parse(R"({
        "enabled": true,
        "resolved": true,
        "a": {"events": ["a", "bubbled:a"], "sent": [true], "current": "a", "webkit": "a"},
        "b": {"events": ["a", "bubbled:a", "b", "bubbled:b"], "sent": [false, true],
              "current": "b", "webkit": "b"},
        "again": {"events": [], "sent": [], "current": "b", "webkit": "b"},
        "exit": {"events": ["b", "bubbled:b"], "sent": [false], "current": null, "webkit": null}
    })");
    EXPECT_EQ(got, want);
}

TEST_F(BridgeInApp, ExitWithNothingFullScreenRejectsWithTypeError) {
    // Nothing has been made full screen in this page, so both spellings of exit must reject, and
    // neither may send a command to the window.
    Client c = open({});
    json got = run(c, R"(
const out = [];
for (const exit of [() => document.exitFullscreen(), () => document.webkitExitFullscreen()]) {
    try { await exit(); out.push('resolved'); }
    catch (e) { out.push((e instanceof TypeError ? 'TypeError: ' : 'other: ') + e.message); }
}
return { out, sent: window.__sent.length };
)");
    EXPECT_EQ(got, json::parse(R"({"out":["TypeError: Document not active",
                                         "TypeError: Document not active"],"sent":0})"));
}

TEST_F(BridgeInApp, TheElementCoversTheViewportAndGetsItsAttributesBackExactly) {
    Client c = open({.body = std::string(two_elements)});
    struct Case {
        std::string id;
        std::string style_before;  // JSON: the attribute's text, or null
        std::string popover_before;
    };
    // The two elements cover opposite starts: a has a style and no popover attribute, b has a
    // popover attribute and no style. An attribute that was absent must be absent again
    // afterwards, not left as an empty text.
    for (const Case& k :
         {Case{"a", R"("color: red; padding: 3px")", "null"}, Case{"b", "null", R"("auto")"}}) {
        // `getAttribute` gives null for a missing attribute and "" for an empty one, so the
        // snapshots can tell the two apart. The computed values are read while the element is full
        // screen, which shows that the declarations take effect and are not just written.
        json got = run(c, "const e = document.getElementById('" + k.id + "');\n" + R"(
const attrs = () => ({ style: e.getAttribute('style'), popover: e.getAttribute('popover'),
                       tfs: e.classList.contains('tfs') });
const before = attrs();
await e.requestFullscreen();
const r = e.getBoundingClientRect();
const during = Object.assign(attrs(), {
    open: e.matches(':popover-open'),
    // At least the viewport: a shown popover keeps the engine's own padding.
    covers: r.left === 0 && r.top === 0 && r.width >= window.innerWidth &&
            r.height >= window.innerHeight,
    position: getComputedStyle(e).position, zIndex: getComputedStyle(e).zIndex,
    background: getComputedStyle(e).backgroundColor });
await document.exitFullscreen();
return { before, during, after: Object.assign(attrs(), { open: e.matches(':popover-open') }) };
)");
        // Starts with a semicolon because it is appended to the element's own style, whose last
        // declaration may lack one: "padding: 3px" followed by ";position:fixed !important". For
        // an element without a style the text begins with that semicolon.
        const std::string declarations =
            ";position:fixed !important;inset:0 !important;width:100vw !important;"
            "height:100vh !important;max-width:none !important;max-height:none !important;"
            "margin:0 !important;border:0 !important;border-radius:0 !important;"
            "overflow:hidden !important;z-index:2147483000 !important;"
            "transform:none !important;background:#000";
        json before = {{"style", json::parse(k.style_before)},
                       {"popover", json::parse(k.popover_before)},
                       {"tfs", false}};
        json style_before = json::parse(k.style_before);
        // The popover attribute is "manual" meanwhile, whatever it was before. An "auto" popover
        // could be closed by a click outside it or by another popover opening; a manual one stays
        // until it is closed by script.
        json during = {{"style", (style_before.is_null() ? "" : style_before.get<std::string>()) +
                                     declarations},
                       {"popover", "manual"},
                       {"tfs", true},
                       {"open", true},
                       {"covers", true},
                       {"position", "fixed"},
                       {"zIndex", "2147483000"},
                       {"background", "rgb(0, 0, 0)"}};
        // The state afterwards is the state before plus `open`, which the first snapshot does not
        // measure. False means that the popover was hidden as well as its attribute restored.
        json after = before;
        after["open"] = false;
        // The parentheses around the braces keep the commas inside a single macro argument.
        EXPECT_EQ(got, json({{"before", before}, {"during", during}, {"after", after}})) << k.id;
    }
}

TEST_F(BridgeInApp, AnElementTakenOutOfThePageLeavesFullScreen) {
    Client c = open({.pass_calls = true, .body = std::string(two_elements)});
    // Both lists are emptied after entering, so what is read later comes from the removal alone.
    run(c, R"(
const a = document.getElementById('a');
await a.requestFullscreen();
window.__events.length = 0; window.__sent.length = 0;
a.remove();
)");
    // The removal is not an explicit exit, so the page may notice it a little after `remove`
    // returns; hence a wait before the events are read.
    EXPECT_TRUE(wait_true(c, "return document.fullscreenElement === null;", 5s));
    json got = run(c, "return { events: window.__events, sent: window.__sent };");
    // A removed element no longer has the document above it, so its event cannot bubble there. The
    // document therefore gets an event of its own, recorded as "document" and not as "bubbled:a".
    EXPECT_EQ(got, json::parse(R"({"events":["a","document"],
                                   "sent":[{"cmd":"set_fullscreen","args":{"on":false}}]})"));
}

TEST_F(BridgeInApp, EscapeLeavesFullScreenUnseenByThePage) {
    Client c = open({.pass_calls = true, .body = std::string(page_key_listeners)});
    WindowInfo w = x().wait_window(main_window_title);
    // The key press below is a real one from the X server and goes to the window with the focus,
    // so the window has to be active first.
    x().activate(w.id);
    run(c, "await document.body.requestFullscreen(); window.__sent.length = 0;");
    x().key("Escape");
    EXPECT_TRUE(wait_true(c, "return document.fullscreenElement === null;", 5s));
    json got = run(c, "return { keys: window.__keys, sent: window.__sent };");
    // An empty list means that the key was stopped before any of the page's four listeners,
    // including the capturing ones on window.
    EXPECT_EQ(got, json::parse(R"({"keys":[],
                                   "sent":[{"cmd":"set_fullscreen","args":{"on":false}}]})"));

    // With nothing full screen the same key reaches the page: the keys above did arrive.
    x().key("Escape");
    // One press gives four entries: two targets, window and document, times two phases. Waiting
    // for all four avoids reading the list halfway.
    EXPECT_TRUE(wait_true(c, "return window.__keys.length === 4;", 5s));
    got = run(c, "return { keys: window.__keys, sent: window.__sent.length };");
    // The record was not emptied after the first press, so 1 is still that press's command. The
    // second Escape sends nothing, because nothing is full screen.
    EXPECT_EQ(got, json::parse(R"({"keys":["Escape","Escape","Escape","Escape"],"sent":1})"));
}

// --- full screen under the window manager -----------------------------------------------------

TEST_F(BridgeInApp, TheWindowGoesFullScreenAndBack) {
    Client c = open({.pass_calls = true});
    WindowInfo w = x().wait_window(main_window_title);
    // Without this precondition a window that was already full screen would satisfy the first wait
    // below before the page had done anything.
    ASSERT_FALSE(x().has_state(w.id, "_NET_WM_STATE_FULLSCREEN"));

    // The command's own answer first: without it the window cannot follow.
    EvalResult answer =
        svc().eval(c, "return await window.__PLENVAK_DESKTOP__.setFullscreen(false);");
    ASSERT_TRUE(answer.ok) << "set_fullscreen is not answered: " << answer.error;

    run(c, "await document.body.requestFullscreen();");
    // The window manager changes the state in its own time after the page's promise has resolved,
    // so the property is polled and not read once.
    EXPECT_TRUE(X::wait_until([&] { return x().has_state(w.id, "_NET_WM_STATE_FULLSCREEN"); }, 5s));
    run(c, "await document.exitFullscreen();");
    EXPECT_TRUE(
        X::wait_until([&] { return !x().has_state(w.id, "_NET_WM_STATE_FULLSCREEN"); }, 5s));
}

// --- the in-call tracker ------------------------------------------------------------------------

// A peer connection as far as the tracker sees one; `__state(pc, s)` moves it to state s.
constexpr std::string_view stand_in_peer_connection = R"(
class StandInPeerConnection extends EventTarget {
    constructor(...args) {
        super();
        this.connectionState = 'new';
        this.args = args;
        this.closed = 0;
    }
    close(...args) { this.closed += 1; this.closeArgs = args; return 'closed'; }
    static generateCertificate() { return this === StandInPeerConnection ? 'bound' : 'unbound'; }
}
window.StandInPeerConnection = StandInPeerConnection;
window.RTCPeerConnection = StandInPeerConnection;
window.webkitRTCPeerConnection = StandInPeerConnection;
window.__state = (pc, s) => {
    pc.connectionState = s;
    pc.dispatchEvent(new Event('connectionstatechange'));
};
window.__calls = () => window.__sent.filter((s) => s.cmd === 'set_in_call').map((s) => s.args.on);
)";

TEST_F(BridgeInHost, TheWrapperStandsInForTheConstructor) {
    Client c = open({.before_bridge = std::string(stand_in_peer_connection)});
    // Goes through what page code can do with the constructor: create with and without `new`, test
    // with `instanceof`, call the static method detached from its class, and close with arguments.
    json got = run(c, R"(
const W = window.RTCPeerConnection;
const made = new W({ iceServers: [] }, 'b', 'c');
const called = W('x');
const gen = W.generateCertificate;
const closed = made.close(1, 2);
return { wrapped: W !== StandInPeerConnection, marker: W.__plenvak === true,
         webkit: window.webkitRTCPeerConnection === W,
         instance: made instanceof W && made instanceof StandInPeerConnection,
         args: made.args, called: called instanceof StandInPeerConnection && called.args,
         certificate: gen(), closed, closeArgs: made.closeArgs, closes: made.closed };
)");
    // Two arguments are handed on and the third is dropped. Called with just 'x', the second is
    // still passed as undefined, which JSON turns into null. "bound" shows that the static method
    // keeps the real constructor as `this` even when called alone, and `close` passes on its
    // arguments and result after a single real close.
    EXPECT_EQ(got, json::parse(R"({"wrapped":true,"marker":true,"webkit":true,"instance":true,
                                   "args":[{"iceServers":[]},"b"],"called":["x",null],
                                   "certificate":"bound","closed":"closed","closeArgs":[1,2],
                                   "closes":1})"));
}

TEST_F(BridgeInHost, OneConnectionStartsAndEndsTheCallOnce) {
    Client c = open({.before_bridge = std::string(stand_in_peer_connection)});
    // Each step stores the whole list of in-call commands so far, so the step at which a command
    // was added can be read from the result.
    json got = run(c, R"(
const pc = new RTCPeerConnection();
const steps = [];
for (const s of ['new', 'connecting', 'connected', 'disconnected', 'connected', 'failed']) {
    __state(pc, s);
    steps.push([s, __calls()]);
}
return steps;
)");
    // The call begins at "connecting" and not at "new". "connected" adds nothing, and
    // "disconnected" does not end the call because a connection can recover from it. "failed" ends
    // it, giving [true, false].
    EXPECT_EQ(got, json::parse(R"([["new",[]],["connecting",[true]],["connected",[true]],
                                   ["disconnected",[true]],["connected",[true]],
                                   ["failed",[true,false]]])"));
}

TEST_F(BridgeInHost, TwoConnectionsEndTheCallWhenBothAreGone) {
    struct Case {
        std::string name;
        std::string end_first, end_second;  // how each connection goes
    };
    const std::vector<Case> cases = {
        {"failed then closed state", "__state(p, 'failed')", "__state(q, 'closed')"},
        {"close() then failed", "p.close()", "__state(q, 'failed')"},
        {"both close()", "p.close()", "q.close()"},
    };
    // One page serves all cases, so each also checks that the one before left nothing counted: a
    // leftover connection would keep the call open, and `started` would be empty instead of
    // [true].
    Client c = open({.before_bridge = std::string(stand_in_peer_connection)});
    for (const auto& k : cases) {
        json got = run(c, R"(
const p = new RTCPeerConnection(), q = new RTCPeerConnection();
window.__sent.length = 0;
__state(p, 'connecting');
__state(q, 'connecting');
__state(p, 'connected');
const started = __calls();
__state(q, 'disconnected');
)" + k.end_first + R"(;
const one = __calls();
)" + k.end_second + R"(;
return { started, one, both: __calls() };
)");
        // Two connections starting give one true. After p goes, q still holds the call although it
        // is "disconnected", so nothing is sent; false follows when q goes too.
        EXPECT_EQ(got, json::parse(R"({"started":[true],"one":[true],"both":[true,false]})"))
            << k.name;
    }
}

TEST_F(BridgeInHost, LeavingThePageDuringACallEndsIt) {
    struct Case {
        std::string name;
        std::string leave;
    };
    for (const Case& k : {Case{"reload", "location.reload()"},
                          Case{"navigate away", "location.href = '/elsewhere'"}}) {
        SCOPED_TRACE(k.name);
        // Beacons from the previous case would otherwise satisfy the wait below at once and be
        // counted in the list after it.
        svc().clear_requests();
        Client c = open({.before_bridge = std::string(stand_in_peer_connection)});
        // Kept on window so that the connection stays reachable until the page goes. It jumps
        // straight from "new" to "connected", which must start the call too.
        run(c, "window.__pc = new RTCPeerConnection(); __state(window.__pc, 'connected');");
        // Later than the answer, which the page's going would otherwise cut off; the answer
        // itself does not matter.
        svc().eval(c, "setTimeout(() => { " + k.leave + "; }, 200);", 3s);
        // The page's own `__sent` is lost with the page, so the beacon is the evidence here. The
        // text match relies on the recorder writing cmd before args and on `JSON.stringify` adding
        // no spaces.
        auto ended = svc().wait_request(
            [](const Request& r) {
                return r.path == sent_path &&
                       r.body == R"({"cmd":"set_in_call","args":{"on":false}})";
            },
            10s);
        EXPECT_TRUE(ended);
        std::vector<json> in_call;
        for (auto& b : beacons(svc())) {
            if (b["cmd"] == "set_in_call") in_call.push_back(b["args"]["on"]);
        }
        // Exactly one start and one end. After a reload the same scripts run again, but no
        // connection is made, so the new page must add nothing.
        EXPECT_EQ(in_call, (std::vector<json>{true, false}));
        // Each case starts its own host, so the current one is ended before the next round.
        app().kill();
    }
}

// --- the offline banner ------------------------------------------------------------------------

// The banner as the page sees it: null when there is none.
constexpr std::string_view read_banner = R"(
const found = [...document.body.querySelectorAll('div')].filter(
    (d) => d.textContent === 'Connection lost. Reconnecting...');
if (found.length === 0) return null;
const b = found[0], s = getComputedStyle(b), r = b.getBoundingClientRect();
return { count: found.length, display: b.style.display, lastChild: b === document.body.lastChild,
         atTop: r.top === 0 && r.left === 0 && r.width === document.documentElement.clientWidth,
         style: [s.position, s.zIndex, s.backgroundColor, s.color, s.borderBottomWidth,
                 s.borderBottomStyle, s.borderBottomColor, s.fontWeight, s.fontSize,
                 s.fontFamily, s.textAlign, s.paddingTop, s.paddingRight, s.paddingBottom,
                 s.paddingLeft] };
)";

// The expected result of `read_banner` for a given inline display value. Colours are written as
// rgb() and lengths in px because that is how computed styles report them, and they are reported
// for a hidden element too.
json banner(std::string display) {
    json style = {"fixed",
                  "2147483647",
                  "rgb(18, 24, 38)",
                  "rgb(255, 211, 106)",
                  "1px",
                  "solid",
                  "rgb(34, 43, 63)",
                  "600",
                  "13px",
                  "Inter, system-ui, sans-serif",
                  "center",
                  "6px",
                  "10px",
                  "6px",
                  "10px"};
    // A hidden element has an empty box: top and left are 0 but so is the width, which then
    // differs from the page's width. So `atTop` is false for "none".
    bool shown = display == "block";
    return {{"count", 1},
            {"display", display},
            {"lastChild", true},
            {"atTop", shown},
            {"style", style}};
}

// Whether the engine starts online is the machine's (a machine without a default route starts
// it offline): the test sets each state itself. How a start online or offline looks is the
// test host's case below, where the page says which it is.
TEST_F(BridgeInApp, OfflineShowsTheBannerAndOnlineHidesIt) {
    Client c = open({});
    run(c, "window.dispatchEvent(new Event('offline'));");
    EXPECT_EQ(run(c, std::string(read_banner)), banner("block"));
    run(c, "window.dispatchEvent(new Event('online'));");
    EXPECT_EQ(run(c, std::string(read_banner)), banner("none"));
    // Going offline a second time must show the same element again: the expected count stays 1, so
    // a second banner added to the page would fail.
    run(c, "window.dispatchEvent(new Event('offline'));");
    EXPECT_EQ(run(c, std::string(read_banner)), banner("block"));
}

TEST_F(BridgeInHost, AtStartTheBannerShowsOnlyWhenOffline) {
    struct Case {
        const char* on_line;
        json banner;
    };
    // `on_line` is script text pasted into the getter below, hence strings and not booleans. A
    // null banner is what `read_banner` returns when no such element exists, which is stricter
    // than a hidden one.
    const Case cases[] = {{"false", banner("block")}, {"true", nullptr}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.on_line);
        // The getter has to be in place before the bridge runs, since the test fires no online or
        // offline event and the banner can depend only on what the page reports at the start.
        Client c = open({.before_bridge = std::string("Object.defineProperty(Navigator.prototype, "
                                                      "'onLine', { get: () => ") +
                                          k.on_line + ", configurable: true });"});
        EXPECT_EQ(run(c, std::string(read_banner)), k.banner);
    }
}

TEST_F(BridgeInHost, NoBannerOnTheHttpFormOfTheLocalPages) {
    const std::string address = http_url(shell_http_host, "/bridge");
    // Set by hand because `open` serves its page under the web client's host, while this test
    // needs the same markup under the local pages' HTTP host.
    svc().set(shell_http_host, "/bridge", Response::page(bridge_page({})));
    Client c = open_address(address);
    // `read_banner` contains return statements, so it is wrapped in a function to be used as a
    // value. The type of the bridge object is returned with it: without that, a null banner could
    // also mean that the bridge never ran.
    json got = run(c,
                   "const bridged = typeof window.__PLENVAK_DESKTOP__;\n"
                   "window.dispatchEvent(new Event('offline'));\n"
                   "const banner = (() => {" +
                       std::string(read_banner) + "})();\nreturn { bridged, banner };");
    EXPECT_EQ(got, json::parse(R"({"bridged":"object","banner":null})"));
}

TEST_F(BridgeInHost, NoBannerOnTheLocalStartPage) {
    // The start page stays while the service does not answer its probe.
    svc().set(web_host, "/favicon.ico", Response::hanging());
    // The shell's own page and not one from `bridge_page`, so it has neither the script tag for
    // the bridge nor the recorder.
    Client c = open_address("shell://localhost/index.html");
    // The bridge is evaluated by hand, in the global scope, and the offline event is fired after
    // that, so any listener the bridge added would have had its chance to show the banner.
    json got = run(c, "(0, eval)(" + js_string(bridge_text()) + ");\n" +
                          "const bridged = typeof window.__PLENVAK_DESKTOP__;\n"
                          "window.dispatchEvent(new Event('offline'));\n"
                          "const banner = (() => {" +
                          std::string(read_banner) +
                          "})();\nreturn { protocol: location.protocol, bridged, banner };");
    // The protocol confirms that the page was still the local one when the banner was looked for,
    // and had not moved on to the web client.
    EXPECT_EQ(got, json::parse(R"({"protocol":"shell:","bridged":"object","banner":null})"));
}

}  // namespace
}  // namespace e2e
