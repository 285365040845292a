#pragma once
// Which addresses the main window may show, what goes to the desktop's browser instead, and
// how links of the application's own scheme become addresses of the web client.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/app.h"
#include "platform/facilities/deep_link.h"
#include "platform/facilities/opener.h"
#include "platform/util/url.h"
#include "platform/webview/window.h"

namespace plenvak {

// The web client's address for a link of the "plenvak" scheme: with "#join/CODE" when the link
// carries a call code of ASCII letters and digits, else the plain address. None for text that
// is no URL or has another scheme.
std::optional<std::string> join_url(std::string_view link);

// An https page of the service's domain or of any subdomain of it.
bool is_app_origin(const platform::Url& url);

enum class NavigationDecision {
    allow,         // the main window loads it
    open_outside,  // refused; the desktop's default handler opens it
    refuse,        // refused; nothing happens
};
NavigationDecision navigation_decision(const platform::Url& url);

enum class NewWindowDecision {
    navigate_main,  // the main window loads it instead
    open_outside,   // the desktop's default handler opens it
    nothing,
};
NewWindowDecision new_window_decision(const platform::Url& url);

// The main window's navigation guard: true lets the navigation go ahead. What it refuses and
// opens outside is opened only when the main document asked for it or the user clicked, within
// the launch budget.
bool allow_navigation(platform::App& app, const platform::Url& url,
                      const platform::NavigationSource& source);

// A page of the main window asks for a new window; none is ever created. Opening outside keeps
// to the same rules as the guard's.
void on_new_window(platform::App& app, const platform::Url& url,
                   const platform::NavigationSource& source);

// The address that an opened-link event leads to: join_url of its first link. None when the
// payload is not a non-empty JSON array of URL texts, or the link gives no address.
std::optional<std::string> deep_link_target(const std::string& payload_json);

// A join link opened while the program runs: the main window goes to its address and comes
// forward.
void on_deep_link(platform::App& app, const std::string& payload_json);

// The program was started again: a join link among its arguments is followed, and the main
// window comes forward in every case.
void on_second_instance(platform::App& app, const std::vector<std::string>& argv,
                        const std::string& cwd);

// The registered facilities; a missing one is a programming error and stops the process.
platform::Opener& opener(platform::App& app);
platform::DeepLink& deep_link(platform::App& app);

}  // namespace plenvak
