/*
 * Runs tables of addresses through four decisions about which page something belongs to: whether
 * two addresses share an origin, whether the top document made a request, whether a frame's report
 * is foreign, and where a download came from. Document addresses are parsed to Url values first,
 * while Referers and reported origins go in as raw text, so the answer to unreadable text is part
 * of what is checked. The tests share no state, and a failing row prints its own addresses because
 * the tables carry no row names.
 */
#include "platform/webview/page_origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform {
namespace {

// An address that does not parse comes back empty, the same value the tables use for no committed
// document. Tests that dereference the result therefore assert on it first.
std::optional<Url> url(std::string_view text) {
    return parse_url(text);
}

// Path, query, fragment, user name and the letter case of the host are ignored, while scheme, host
// and effective port must agree. An https address without a port equals one with :443 but not one
// with :8443.
TEST(PageOrigin, SameOriginIsSchemeHostAndPortOfWebAddresses) {
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"https://app.x.test/a?b#c", "https://app.x.test/other", true},
        {"https://app.x.test/", "https://app.x.test:443/", true},  // the default port
        {"https://app.x.test/", "https://APP.x.test/", true},
        {"https://app.x.test/", "http://app.x.test/", false},
        {"https://app.x.test/", "https://app.x.test:8443/", false},
        {"https://app.x.test/", "https://x.test/", false},
        {"https://app.x.test/", "https://evil.test/?https://app.x.test/", false},
        {"https://user@app.x.test/", "https://app.x.test/", true},
        {"http://127.0.0.1:80/", "http://127.0.0.1/", true},
        // no origin to share: local, opaque and file addresses, not even with themselves
        {"shell://localhost/index.html", "shell://localhost/index.html", false},
        {"file:///tmp/a", "file:///tmp/a", false},
        {"data:text/html,x", "data:text/html,x", false},
        {"about:blank", "about:blank", false},
    };
    for (const auto& c : cases) {
        auto a = url(c.a), b = url(c.b);
        // A fatal check, because the next lines dereference both values.
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(same_origin(*a, *b), c.same) << c.a << " " << c.b;
        // The relation has to be symmetric, so the row with :443 on the right is also tried with
        // it on the left.
        EXPECT_EQ(same_origin(*b, *a), c.same) << c.b << " " << c.a;
    }
}

// A Referer that is present decides alone: it is compared with the top's origin, and foreign_frame
// does not change the answer. The flag counts only when there is no Referer at all.
TEST(PageOrigin, RequestsOfTheTopDocumentByRefererOrWithoutAForeignFrame) {
    const auto top = url("https://app.x.test/channel/1");
    struct Case {
        // No Referer and an empty one are different inputs: with the same top and no foreign
        // frame, the first is answered true and the second false.
        std::optional<std::string> referer;
        std::optional<Url> top;
        bool foreign_frame;
        bool asked_by_top;
    } cases[] = {
        {"https://app.x.test/channel/1", top, false, true},
        {"https://app.x.test/", top, true, true},  // a frame of its origin counts as the top
        {"https://frame.test/", top, false, false},
        {"http://app.x.test/", top, false, false},
        {"https://app.x.test:444/", top, false, false},
        {"", top, false, false},  // a Referer that reads as no address
        {"not an address", top, false, false},
        {"https://app.x.test/", std::nullopt, false, false},  // nothing committed yet
        // No Referer (mailto:, a no-referrer policy, an opaque origin): the top's unless a
        // frame of another origin has loaded.
        {std::nullopt, top, false, true},
        {std::nullopt, top, true, false},
        {std::nullopt, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        // The view borrows the row's string, which lives as long as the table. A missing Referer
        // must stay an empty optional and not become an empty view.
        std::optional<std::string_view> referer;
        if (c.referer) referer = *c.referer;
        EXPECT_EQ(asked_by_top_document(referer, c.top, c.foreign_frame), c.asked_by_top)
            << c.referer.value_or("(none)") << " top " << (c.top ? c.top->href() : "(none)")
            << " foreign " << c.foreign_frame;
    }
}

// A report is foreign unless it matches the top's web origin, so doubt counts as foreign:
// unreadable text, an opaque origin or no top at all. The shell row is foreign even to itself, in
// line with same_origin, which gives local addresses no origin to share.
TEST(PageOrigin, FrameReportsOfAnotherOriginAreForeign) {
    const auto top = url("https://app.x.test/");
    struct Case {
        std::string reported;
        std::optional<Url> top;
        bool foreign;
    } cases[] = {
        {"https://app.x.test", top, false},
        {"https://app.x.test:443", top, false},
        {"https://cdn.x.test", top, true},
        {"http://app.x.test", top, true},
        {"null", top, true},  // an opaque origin (sandboxed, data:)
        {"", top, true},
        {"https://app.x.test", std::nullopt, true},
        {"shell://localhost", url("shell://localhost/toast.html"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_is_foreign(c.reported, c.top), c.foreign) << "'" << c.reported << "'";
}

// An unreadable Referer yields no source; the download's own address does not step in for it.
// Without a Referer only a blob tells its maker, by dropping the "blob:" prefix. The blob's id
// stays as the path, so the result is good for its origin and is not the address of a page.
TEST(PageOrigin, DownloadSourceIsTheRefererOrTheBlobsMaker) {
    struct Case {
        std::string address;
        std::optional<std::string> referer;
        std::optional<std::string> source;  // href of the answer
    } cases[] = {
        {"https://app.x.test/file.bin", "https://app.x.test/page", "https://app.x.test/page"},
        {"https://files.test/a", "https://app.x.test/", "https://app.x.test/"},
        {"https://app.x.test/file.bin", std::nullopt, std::nullopt},
        {"blob:https://app.x.test/6f1c", std::nullopt, "https://app.x.test/6f1c"},
        // the Referer names the document, whatever the blob says
        {"blob:https://app.x.test/6f1c", "https://other.test/", "https://other.test/"},
        {"blob:null/6f1c", std::nullopt, std::nullopt},
        {"data:application/octet-stream,x", std::nullopt, std::nullopt},
        {"https://app.x.test/", "garbage", std::nullopt},
    };
    for (const auto& c : cases) {
        auto address = url(c.address);
        ASSERT_TRUE(address) << c.address;
        std::optional<std::string_view> referer;
        if (c.referer) referer = *c.referer;
        auto source = download_source(*address, referer);
        // Comparing optional hrefs checks in one step both whether there is a source and which one
        // it is.
        EXPECT_EQ(source ? std::optional(source->href()) : std::nullopt, c.source) << c.address;
    }
}

}  // namespace
}  // namespace platform
