/*
 * Runs one program at a time in a profile and ties each page to the start that opened it. A start
 * ends the program before, notes the service's last client serial and then launches, so that
 * wait_page takes later documents only. Scripts reach a page through the shared service; run and
 * invoke turn a missing answer into a test failure, while wait_true and raw_call leave the outcome
 * to the caller.
 */
#include "harness/app_test.h"

#include <stdexcept>

#include "harness/page_calls.h"

namespace e2e {

namespace {

// A script as a failure message shows it: its start is enough to tell which one it was, and
// some are built to be very long.
std::string_view head(std::string_view script) {
    // A shorter script comes back whole, as substr clamps the count.
    return script.substr(0, 300);
}

// A window of this title that is on screen, within `timeout`.
std::optional<WindowInfo> find_shown(X& x, std::string_view title, milliseconds timeout) {
    return x.find_window([title](const WindowInfo& w) { return w.title == title && w.viewable; },
                         timeout);
}

// The same; throws, naming the window as `what`, when it does not show.
WindowInfo shown(X& x, std::string_view title, std::string_view what, milliseconds timeout) {
    std::optional<WindowInfo> w = find_shown(x, title, timeout);
    if (!w) throw std::runtime_error("the " + std::string(what) + " was not shown");
    return *w;
}

}  // namespace

ClientPredicate web_client_in_main_window() {
    return
        [web = top_document(web_url("/"))](const Client& c) { return web(c) && c.window.empty(); };
}

Process display_program(std::string program, std::vector<std::string> args) {
    Process::Options o;
    o.program = std::move(program);
    o.args = std::move(args);
    o.env = current_environment();
    o.env["DISPLAY"] = desktop().display.name();
    return Process(std::move(o));
}

void AppTest::TearDown() {
    app_.reset();
}

void AppTest::new_profile() {
    // The program goes before the profile whose files it uses. Paths taken from the old profile
    // are stale afterwards.
    app_.reset();
    profile_.reset();
    profile_.emplace();
}

Process& AppTest::start(Launch how) {
    // A program still running would take the new start's hand-over as a second instance.
    app_.reset();
    // Read before the launch: taken after it, the mark could already include a fast page, and
    // wait_page would pass that page over.
    started_after_ = svc().last_client_serial();
    app_.emplace(launch(profile(), how.program, std::move(how.args), std::move(how.env)));
    return *app_;
}

Process& AppTest::start_host(const std::vector<std::pair<std::string, std::string>>& windows,
                             std::vector<std::string> extra_args) {
    app_.reset();
    started_after_ = svc().last_client_serial();
    app_.emplace(launch_test_host(profile(), windows, std::move(extra_args)));
    return *app_;
}

Client AppTest::wait_page(const ClientPredicate& match, milliseconds timeout) {
    return wait_client(app(), match, timeout, started_after_);
}

Client AppTest::open(Launch how) {
    // Copied out first, since start() takes `how` by move and the page is needed after it.
    const std::string page = how.page;
    start(std::move(how));
    return wait_page(top_document(page));
}

Client AppTest::open_host(const std::vector<std::pair<std::string, std::string>>& windows,
                          const ClientPredicate& match) {
    start_host(windows);
    return wait_page(match);
}

Process& AppTest::app() {
    // A program that has ended still counts: app_ is emptied only by a new start, a new profile or
    // TearDown, so the exit status stays readable.
    if (!app_) throw std::logic_error("no program was started");
    return *app_;
}

::testing::AssertionResult AppTest::ended_cleanly(milliseconds timeout) {
    Process& p = app();
    std::optional<ExitStatus> status = p.wait_exit(timeout);
    if (!status)
        return ::testing::AssertionFailure() << p.options().program.filename().string()
                                             << " still runs after " << timeout.count() << " ms";
    if (!status->success())
        return ::testing::AssertionFailure()
               << p.options().program.filename().string() << " ended with " << status->describe();
    return ::testing::AssertionSuccess();
}

nlohmann::json AppTest::run(const Client& page, const std::string& script) {
    return run(page, script, script_timeout_);
}

nlohmann::json AppTest::run(const Client& page, const std::string& script, milliseconds timeout) {
    EvalResult r = svc().eval(page, script, timeout);
    // EXPECT, as ASSERT needs a function that returns void: the test is marked failed but goes on
    // with r.value.
    EXPECT_TRUE(r.ok) << (r.timed_out ? "no answer: " : "error: ") << r.error << "\n"
                      << head(script);
    return r.value;
}

bool AppTest::wait_true(const Client& page, const std::string& script, milliseconds timeout) {
    return X::wait_until(
        [&] {
            // A script that throws or gets no answer counts as not yet true. The value must be the
            // JSON boolean: 1 or "true" does not match.
            EvalResult r = svc().eval(page, script);
            return r.ok && r.value == true;
        },
        timeout, 100ms);
}

EvalResult AppTest::invoke(const Client& page, std::string_view cmd, std::string_view args) {
    // cmd is quoted, args is pasted in as it stands and must be a valid expression. An error the
    // command returns stays in the result for the caller to check.
    EvalResult r = svc().eval(
        page,
        "return await __SHELL__.core.invoke(" + js_string(cmd) + ", " + std::string(args) + ");",
        script_timeout_);
    EXPECT_FALSE(r.timed_out) << cmd << " " << args << ": no answer";
    return r;
}

EvalResult AppTest::raw_call(const Client& page, std::string_view cmd, std::string_view args_json) {
    return svc().eval(page, raw_call_script(++raw_id_, cmd, args_json), script_timeout_);
}

X& AppTest::x() {
    if (!x_) x_.emplace();
    return *x_;
}

std::optional<WindowInfo> AppTest::find_shown_main_window(milliseconds timeout) {
    return find_shown(x(), main_window_title, timeout);
}

WindowInfo AppTest::shown_main_window(milliseconds timeout) {
    return shown(x(), main_window_title, "main window", timeout);
}

size_t AppTest::shown_main_windows() {
    size_t n = 0;
    // Each match adds 1. This looks once without waiting, so a window still to be mapped is not
    // counted.
    for (const WindowInfo& w : x().windows()) n += w.title == main_window_title && w.viewable;
    return n;
}

std::optional<WindowInfo> AppTest::find_shown_popup_window(milliseconds timeout) {
    return find_shown(x(), popup_window_title, timeout);
}

WindowInfo AppTest::shown_popup_window(milliseconds timeout) {
    return shown(x(), popup_window_title, "popup window", timeout);
}

}  // namespace e2e
