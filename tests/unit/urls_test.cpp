#include "urls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "build_settings.h"

namespace plenvak {
namespace {

// Cases are written with "{d}" for the service's domain and "{web}" for the web client's
// address, so that they hold for every build's addresses.
std::string expand(std::string text) {
    const std::pair<std::string, std::string> names[] = {
        {"{web}", std::string(build::web_url)},
        {"{d}", std::string(build::domain)},
    };
    for (const auto& [name, value] : names) {
        size_t at = 0;
        while ((at = text.find(name, at)) != std::string::npos) {
            text.replace(at, name.size(), value);
            at += value.size();
        }
    }
    return text;
}

platform::Url url(const std::string& text) {
    auto parsed = platform::parse_url(expand(text));
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(platform::Url{});
}

const std::nullopt_t none = std::nullopt;

TEST(Urls, WebClientAddressEndsInASlash) {
    // Join addresses are the web client's address with "#join/..." appended.
    EXPECT_TRUE(std::string_view(build::web_url).ends_with("/"));
    EXPECT_TRUE(std::string_view(build::web_url).starts_with("https://"));
}

TEST(Urls, JoinUrlFindsTheCallCode) {
    struct Case {
        std::string link;
        std::optional<std::string> address;
    } cases[] = {
        // The code under a join or invite host.
        {"plenvak://join/AbC123", "{web}#join/AbC123"},
        {"plenvak://invite/AbC123", "{web}#join/AbC123"},
        {"plenvak://join/0", "{web}#join/0"},
        // Without such a host the code is the second segment of the path.
        {"plenvak:join/AbC123", "{web}#join/AbC123"},
        {"plenvak:/join/AbC123", "{web}#join/AbC123"},
        {"plenvak://other/join/AbC123", "{web}#join/AbC123"},
        {"plenvak://other/invite/AbC123", "{web}#join/AbC123"},
        {"plenvak:///join/AbC123", "{web}#join/AbC123"},  // an empty host is no join host
        {"plenvak:invite/x/y/z", "{web}#join/x"},
        {"plenvak:join/abc/def", "{web}#join/abc"},
        // Under a join host the whole path is the code, so a "/" in it spoils it.
        {"plenvak://join/abc/def", "{web}"},
        {"plenvak://join//AbC//", "{web}#join/AbC"},
        {"plenvak:///join/AbC///", "{web}#join/AbC"},
        {"plenvak://join/AbC?x=1#y", "{web}#join/AbC"},
        {"plenvak://join/AbC#join/Evil", "{web}#join/AbC"},
        {"plenvak:join/AbC?code=x", "{web}#join/AbC"},
        // The scheme is lower-cased by parsing, the host of this scheme is kept as written.
        {"PLENVAK://join/AbC", "{web}#join/AbC"},
        {"Plenvak:JOIN/AbC", "{web}"},
        {"plenvak://JOIN/AbC", "{web}"},
        {"plenvak://Invite/AbC", "{web}"},
        // Links of the scheme without a usable code open the web client.
        {"plenvak://join/", "{web}"},
        {"plenvak://join", "{web}"},
        {"plenvak:join", "{web}"},
        {"plenvak:join/", "{web}"},
        {"plenvak:join//AbC", "{web}"},  // the second segment is empty
        {"plenvak://join/ab-c", "{web}"},
        {"plenvak://join/ab_c", "{web}"},
        {"plenvak://join/ab.c", "{web}"},
        {"plenvak://join/ab%20c", "{web}"},
        {"plenvak://join/ab c", "{web}"},
        {"plenvak://join/%41b", "{web}"},      // never decoded
        {"plenvak://join/\u00c4bc", "{web}"},  // a non-ASCII letter
        {"plenvak://join/\u0663", "{web}"},    // a non-ASCII digit
        {"plenvak://join/abc%00", "{web}"},
        {"plenvak://settings", "{web}"},
        {"plenvak://joinx/AbC", "{web}"},
        {"plenvak:joined/AbC", "{web}"},
        {"plenvak:other/join/AbC", "{web}"},  // "join" must be the first segment
        {"plenvak:", "{web}"},
        {"plenvak://user@join/AbC", "{web}#join/AbC"},
        // No URL, or another scheme: no address at all.
        {"join", none},
        {"join/AbC", none},
        {"", none},
        {"plenvak//join/AbC", none},
        {"https://{d}/join/AbC", none},
        {"https://example.com/", none},
        {"plenvakx://join/AbC", none},
        {"xplenvak://join/AbC", none},
        {"mailto:join/AbC", none},
        {"http://[::1/join", none},
    };
    for (const auto& c : cases) {
        std::optional<std::string> want;
        if (c.address) want = expand(*c.address);
        EXPECT_EQ(join_url(c.link), want) << c.link;
    }
}

TEST(Urls, IsAppOriginAcceptsHttpsOfTheDomainOnly) {
    struct Case {
        std::string url;
        bool app;
    } cases[] = {
        {"https://{d}/", true},
        {"https://{d}", true},
        {"https://app.{d}/", true},
        {"https://a.b.c.{d}/deep/path?q=1#f", true},
        {"https://app.{d}:47443/", true},
        {"https://{d}:1/x", true},
        {"https://APP.{d}/", true},            // the parser lower-cases https hosts
        {"https://user:pass@app.{d}/", true},  // user information plays no part
        {"{web}", true},
        {"{web}#join/AbC", true},
        {"http://{d}/", false},
        {"http://app.{d}/", false},
        {"wss://app.{d}/", false},
        {"ftp://app.{d}/", false},
        {"shell://localhost/index.html", false},
        {"http://shell.localhost/index.html", false},
        {"https://evil{d}/", false},  // the domain's letters without the "."
        {"https://{d}.evil.example/", false},
        {"https://app.{d}@evil.example/", false},  // the domain as user information
        {"https://evil.example/?{d}", false},
        {"https://evil.example/app.{d}", false},
        {"https://evil.example/#.{d}", false},
        {"https://127.0.0.1/", false},
        {"https://[::1]/", false},
        {"https://localhost/", false},
        {"blob:https://app.{d}/0d3f", false},
        {"data:text/html,{d}", false},
        {"about:blank", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_app_origin(url(c.url)), c.app) << c.url;
}

TEST(Urls, NavigationKeepsTheMainWindowOnServiceAndLocalPages) {
    using D = NavigationDecision;
    struct Case {
        std::string url;
        NavigationDecision decision;
    } cases[] = {
        {"{web}", D::allow},
        {"{web}#join/AbC", D::allow},
        {"https://{d}/download/latest.json", D::allow},
        {"https://other.{d}:8443/x", D::allow},
        {"http://shell.localhost/index.html", D::allow},
        {"http://shell.localhost:8080/x?y", D::allow},
        {"shell://localhost/index.html?next=x", D::allow},
        {"shell://anything/else", D::allow},
        {"about:blank", D::allow},
        {"about:srcdoc", D::allow},
        {"blob:https://app.{d}/0d3f", D::allow},
        {"blob:https://evil.example/0d3f", D::allow},
        {"data:text/html,hello", D::allow},
        // Other sites go to the desktop's browser or mail handler.
        {"https://example.com/", D::open_outside},
        {"https://evil{d}/", D::open_outside},
        {"http://{d}/", D::open_outside},
        {"http://app.{d}/", D::open_outside},
        {"http://localhost/", D::open_outside},
        {"http://sub.shell.localhost/", D::open_outside},
        {"https://shell.localhost/", D::open_outside},
        {"mailto:someone@example.com", D::open_outside},
        {"MAILTO:someone@example.com", D::open_outside},
        // Everything else is refused without a trace.
        {"file:///etc/passwd", D::refuse},
        {"ftp://example.com/file", D::refuse},
        {"javascript:alert(1)", D::refuse},
        {"plenvak://join/AbC", D::refuse},
        {"tel:+100", D::refuse},
        {"ws://app.{d}/", D::refuse},
        {"wss://app.{d}/", D::refuse},
        {"intent://x", D::refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(navigation_decision(url(c.url))), int(c.decision)) << c.url;
}

TEST(Urls, NewWindowsNeverOpenInTheShell) {
    using D = NewWindowDecision;
    struct Case {
        std::string url;
        NewWindowDecision decision;
    } cases[] = {
        {"{web}", D::navigate_main},
        {"https://app.{d}/call/1", D::navigate_main},
        {"https://{d}/", D::navigate_main},
        {"https://example.com/", D::open_outside},
        {"http://app.{d}/", D::open_outside},
        {"mailto:a@b.c", D::open_outside},
        {"http://shell.localhost/index.html", D::open_outside},  // no page of the service
        // Not even the pages that the main window itself may show get a window.
        {"about:blank", D::nothing},
        {"shell://localhost/index.html", D::nothing},
        {"data:text/html,x", D::nothing},
        {"blob:https://app.{d}/0d3f", D::nothing},
        {"file:///etc/passwd", D::nothing},
        {"ftp://example.com/", D::nothing},
        {"javascript:void(0)", D::nothing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(new_window_decision(url(c.url))), int(c.decision)) << c.url;
}

TEST(Urls, OpenedLinkEventLeadsToItsFirstLinksAddress) {
    struct Case {
        std::string payload;
        std::optional<std::string> address;
    } cases[] = {
        {R"(["plenvak://join/AbC"])", "{web}#join/AbC"},
        {R"(["plenvak://invite/AbC"])", "{web}#join/AbC"},
        {R"(["plenvak://settings"])", "{web}"},
        {R"(["PLENVAK://join/AbC"])", "{web}#join/AbC"},
        {R"(["plenvak://join/AbC", "plenvak://join/Other"])", "{web}#join/AbC"},
        {R"(["plenvak://join/AbC", "https://example.com/"])", "{web}#join/AbC"},
        // A link of another scheme leads nowhere.
        {R"(["https://example.com/"])", none},
        {R"(["https://example.com/", "plenvak://join/AbC"])", none},
        // Payloads that are not a non-empty array of URL texts are ignored whole.
        {R"([])", none},
        {R"(["join"])", none},
        {R"(["plenvak://join/AbC", "not a url"])", none},
        {R"(["plenvak://join/AbC", 1])", none},
        {R"("plenvak://join/AbC")", none},
        {R"({"url":"plenvak://join/AbC"})", none},
        {R"([["plenvak://join/AbC"]])", none},
        {R"(["plenvak://join/AbC")", none},
        {"", none},
        {"null", none},
    };
    for (const auto& c : cases) {
        std::optional<std::string> want;
        if (c.address) want = expand(*c.address);
        EXPECT_EQ(deep_link_target(c.payload), want) << c.payload;
    }
}

TEST(Urls, EveryJoinAddressPassesTheNavigationGuard) {
    // The shell navigates the main window to these itself; the guard must never refuse them.
    for (const char* link : {"plenvak://join/AbC123", "plenvak://settings", "plenvak:invite/Z"}) {
        auto address = join_url(link);
        ASSERT_TRUE(address) << link;
        auto parsed = platform::parse_url(*address);
        ASSERT_TRUE(parsed) << *address;
        EXPECT_EQ(int(navigation_decision(*parsed)), int(NavigationDecision::allow)) << *address;
        EXPECT_EQ(int(new_window_decision(*parsed)), int(NewWindowDecision::navigate_main));
    }
}

}  // namespace
}  // namespace plenvak
