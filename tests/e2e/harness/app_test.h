#pragma once
// The base of the end-to-end tests that start the app or the test host: a profile, the one
// program a test runs in it, the scripts tests send its pages, and the main window on the
// display. The program is ended in TearDown, before a derived fixture's members (the
// stand-ins it talks to) go.
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/app_files.h"
#include "harness/test.h"

namespace e2e {

// The title of the app's main window (the tray's fallback icon has a window of that title
// too, which is never on screen).
inline constexpr std::string_view main_window_title = "Plenvak";
// The title of the window that shows the app's popup cards.
inline constexpr std::string_view popup_window_title = "Plenvak notification";

// The web client's top document in the app's own main window: the popup window and the test
// host's windows, which carry a label, do not match.
ClientPredicate web_client_in_main_window();

// A program of the test's own (an X tool, a compositing manager) on the test display, in the
// test's environment; started, not waited for.
Process display_program(std::string program, std::vector<std::string> args = {});

// What start() and open() run.
struct Launch {
    std::vector<std::string> args;           // after the program's name
    std::map<std::string, std::string> env;  // adds to or replaces launch()'s environment
    std::filesystem::path program = app_binary();
    std::string page = web_url("/");  // open(): the top document it waits for
};

class AppTest : public Test {
  protected:
    void TearDown() override;

    Profile& profile() { return *profile_; }
    const Profile& profile() const { return *profile_; }
    // Ends the program and goes on in a new, empty profile, for tables of cases that each
    // need a home of their own. Not for fixtures that keep something of the old profile.
    void new_profile();

    // Starts the program in the profile once the one before has ended. Only documents that
    // appear after this count for wait_page().
    Process& start(Launch how = {});
    // The same for the test host showing these windows: label -> address.
    Process& start_host(const std::vector<std::pair<std::string, std::string>>& windows,
                        std::vector<std::string> extra_args = {});
    // The newest document that matches and appeared since the latest start; throws when none
    // comes in time or when the program ends first.
    Client wait_page(const ClientPredicate& match = top_document(web_url("/")),
                     milliseconds timeout = 30s);
    // start() and the page it opens.
    Client open(Launch how = {});
    // start_host() and the document that matches.
    Client open_host(const std::vector<std::pair<std::string, std::string>>& windows,
                     const ClientPredicate& match);
    // The program of the latest start; throws when there is none.
    Process& app();
    // Whether the program ends with exit status 0 within `timeout`, and if not, what it did.
    ::testing::AssertionResult ended_cleanly(milliseconds timeout = 15s);

    // The script's value; fails the test when the script threw or did not answer.
    nlohmann::json run(const Client& page, const std::string& script);
    nlohmann::json run(const Client& page, const std::string& script, milliseconds timeout);
    // Polls the script until it returns true; false when it does not within `timeout`.
    bool wait_true(const Client& page, const std::string& script, milliseconds timeout = 10s);
    // `__SHELL__.core.invoke(cmd, args)` in the page, args a script expression; fails the test
    // when no answer comes.
    EvalResult invoke(const Client& page, std::string_view cmd, std::string_view args = "{}");
    // A call with its arguments as JSON text (see raw_call_script), under an id of its own:
    // last_raw_id() names it in the reply.
    EvalResult raw_call(const Client& page, std::string_view cmd, std::string_view args_json);
    uint64_t last_raw_id() const { return raw_id_; }

    // The test desktop's display, connected on first use.
    X& x();
    // The main window once it is on screen; none when it is not within `timeout`.
    std::optional<WindowInfo> find_shown_main_window(milliseconds timeout = 15s);
    // The same; throws when it does not show.
    WindowInfo shown_main_window(milliseconds timeout = 15s);
    // How many main windows are on screen now.
    size_t shown_main_windows();
    // The popup window once it is on screen; none when it is not within `timeout`.
    std::optional<WindowInfo> find_shown_popup_window(milliseconds timeout = 15s);
    // The same; throws when it does not show.
    WindowInfo shown_popup_window(milliseconds timeout = 15s);

    // How long run(), invoke() and raw_call() wait for an answer unless told otherwise.
    milliseconds script_timeout_ = 10s;

  private:
    std::optional<Profile> profile_{std::in_place};
    std::optional<X> x_;
    std::optional<Process> app_;
    uint64_t started_after_ = 0;  // the serial of the last document before the latest start
    uint64_t raw_id_ = 900000;    // far above the page API's own call ids
};

}  // namespace e2e
