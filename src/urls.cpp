/*
 * Decides whether an address loads in the main window, goes to the desktop or is dropped. The
 * decision functions only classify a URL; allow_navigation and on_new_window act on the verdict
 * and share open_outside with its single budget. Links of the application's own scheme go through
 * deep_link_target and join_url, which turn the first link into a web client address for
 * on_deep_link to load.
 */
#include "urls.h"

#include <mutex>

#include "build_settings.h"
#include "launch_budget.h"
#include "platform/util/json.h"
#include "platform/webview/window.h"
#include "setup.h"
#include "visibility.h"

namespace plenvak {

namespace {

constexpr std::string_view join_scheme = "plenvak";
constexpr std::string_view local_scheme = "shell";
constexpr std::string_view local_http_host = "shell.localhost";

bool is_join_word(std::string_view s) {
    return s == "join" || s == "invite";
}

// The code is put into the address unescaped, so anything but ASCII letters and digits, such as
// '/', '%' or '#', is refused here.
bool is_code(std::string_view code) {
    if (code.empty()) return false;
    for (unsigned char c : code) {
        bool ascii_alnum =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!ascii_alnum) return false;
    }
    return true;
}

// Returns a view into the caller's text: "//join/AB//" becomes "join/AB", and a path of slashes
// alone becomes empty.
std::string_view strip_slashes(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

// The call code of a link of the scheme: the whole path under a "join" or "invite" host, else
// the segment after a leading "join/" or "invite/" of the path.
std::string_view join_code(const platform::Url& link) {
    std::string_view path = strip_slashes(link.path);
    if (link.host && is_join_word(*link.host)) return path;
    size_t slash = path.find('/');
    if (slash == std::string_view::npos || !is_join_word(path.substr(0, slash))) return {};
    std::string_view rest = path.substr(slash + 1);
    // "join/AB12/x" gives "AB12"; with no further slash, find returns npos and substr keeps the
    // whole rest. The view points into link.path, so the link must outlive it.
    return rest.substr(0, rest.find('/'));
}

bool opened_outside(const platform::Url& url) {
    return url.scheme == "http" || url.scheme == "https" || url.scheme == "mailto";
}

// A refused address goes to the desktop only when the page's own document asked for it or the
// user clicked for it: a frame of another site may not launch programs at will. Either way the
// launches keep to one budget.
void open_outside(platform::App& app, const platform::Url& url,
                  const platform::NavigationSource& source) {
    if (!source.user_gesture && !source.top_document) return;
    // Static, so navigations and new windows draw on the same budget for the life of the process.
    static std::mutex budget_mu;
    static LaunchBudget budget;
    {
        std::lock_guard lock(budget_mu);
        // Taken after the source test, so requests turned away there use up nothing. The lock ends
        // with this block and is not held during the launch.
        if (!budget.take(LaunchBudget::Clock::now())) return;
    }
    (void)opener(app).open_url(url.href());
}

}  // namespace

std::optional<std::string> join_url(std::string_view link) {
    auto url = platform::parse_url(link);
    if (!url || url->scheme != join_scheme) return std::nullopt;
    std::string_view code = join_code(*url);
    std::string address(build::web_url);
    // An unusable code is not an error: the link still leads to the plain web client address.
    if (is_code(code)) address.append("#join/").append(code);
    return address;
}

bool is_app_origin(const platform::Url& url) {
    if (url.scheme != "https" || !url.host) return false;
    const std::string& host = *url.host;
    std::string_view domain = build::domain;
    if (host == domain) return true;
    // For a domain "example.org", "a.example.org" passes because a '.' precedes the suffix, while
    // "badexample.org" fails on the 'd'. The strict size test keeps the index below from wrapping
    // around.
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

NavigationDecision navigation_decision(const platform::Url& url) {
    if (is_app_origin(url)) return NavigationDecision::allow;
    // Plain http is allowed for this one host; http to the service's own domain falls through and
    // opens outside. A URL with no host compares unequal.
    if (url.scheme == "http" && url.host == local_http_host) return NavigationDecision::allow;
    if (url.scheme == local_scheme || url.scheme == "about" || url.scheme == "blob" ||
        url.scheme == "data")
        return NavigationDecision::allow;
    if (opened_outside(url)) return NavigationDecision::open_outside;
    return NavigationDecision::refuse;
}

NewWindowDecision new_window_decision(const platform::Url& url) {
    if (is_app_origin(url)) return NewWindowDecision::navigate_main;
    if (opened_outside(url)) return NewWindowDecision::open_outside;
    // Local, "about", "blob" and "data" addresses end here too, although the main window may
    // navigate to them.
    return NewWindowDecision::nothing;
}

bool allow_navigation(platform::App& app, const platform::Url& url,
                      const platform::NavigationSource& source) {
    switch (navigation_decision(url)) {
        case NavigationDecision::allow:
            return true;
        case NavigationDecision::open_outside:
            open_outside(app, url, source);
            return false;
        case NavigationDecision::refuse:
            return false;
    }
    return false;
}

void on_new_window(platform::App& app, const platform::Url& url,
                   const platform::NavigationSource& source) {
    switch (new_window_decision(url)) {
        case NewWindowDecision::navigate_main:
            // Loading the address in the main window takes the place of creating a new one.
            if (auto main = app.window(main_label)) (void)main->navigate(url);
            break;
        case NewWindowDecision::open_outside:
            open_outside(app, url, source);
            break;
        case NewWindowDecision::nothing:
            break;
    }
}

std::optional<std::string> deep_link_target(const std::string& payload_json) {
    auto payload = platform::json::parse(payload_json);
    if (!payload || !payload->is_array() || payload->arr.empty()) return std::nullopt;
    std::optional<platform::Url> first;
    // The payload counts only as a whole: one entry that is no URL spoils it.
    for (const auto& entry : payload->arr) {
        if (!entry.is_string()) return std::nullopt;
        auto url = platform::parse_url(entry.s);
        if (!url) return std::nullopt;
        if (!first) first = std::move(url);
    }
    // `first` is set by now, since the array is not empty and each bad entry has returned. Later
    // links are checked but not followed.
    return join_url(first->href());
}

void on_deep_link(platform::App& app, const std::string& payload_json) {
    auto target = deep_link_target(payload_json);
    if (!target) return;
    if (auto main = app.window(main_label)) {
        if (auto url = platform::parse_url(*target)) (void)main->navigate(*url);
    }
    show_main_window(app);
}

void on_second_instance(platform::App& app, const std::vector<std::string>& argv,
                        const std::string& /*cwd*/) {
    // Looked up as optional, unlike in deep_link(), so that the window still comes forward when
    // the facility is absent.
    if (auto* links = app.facility<platform::DeepLink>()) links->handle_arguments(argv);
    show_main_window(app);
}

platform::Opener& opener(platform::App& app) {
    return app.require_facility<platform::Opener>();
}

platform::DeepLink& deep_link(platform::App& app) {
    return app.require_facility<platform::DeepLink>();
}

}  // namespace plenvak
