/*
 * Runs offered_download over a table of download starts and checks which of them become an offer.
 * Each row fills a fresh DownloadStart, and the answer is either nothing or an offer with an
 * address, a page and a name. Several refused rows change a single fact of an offered one, so a
 * failure points at the rule that broke.
 */
#include "platform/webview/download_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform {
namespace {

TEST(DownloadPolicy, OnlyTheTopDocumentsOriginIsOffered) {
    const auto page = parse_url("https://app.x.test/channel/1");
    const auto local = parse_url("shell://localhost/index.html");
    struct Case {
        std::string what;
        bool handles;
        std::optional<Url> document;
        std::string address;
        std::optional<std::string> referer;
        // An ordinary address is judged by its Referer, so the file on files.test passes; a blob
        // carries its origin in its own address and needs none. The shell page is refused although
        // its Referer matches, since same_origin accepts only http and https.
        bool offered;
    } cases[] = {
        {"the page's own file", true, page, "https://app.x.test/f.bin", "https://app.x.test/", true},
        {"a file elsewhere that the page asked for", true, page, "https://files.test/f.bin",
         "https://app.x.test/channel/1", true},
        {"a blob the page made", true, page, "blob:https://app.x.test/1b2c", std::nullopt, true},
        {"a frame of another origin", true, page, "https://app.x.test/f.bin", "https://ads.test/",
         false},
        {"a blob made elsewhere", true, page, "blob:https://ads.test/1b2c", std::nullopt, false},
        {"a data address", true, page, "data:text/plain,hi", std::nullopt, false},
        {"no Referer", true, page, "https://app.x.test/f.bin", std::nullopt, false},
        {"an address that does not parse", true, page, "https://", "https://app.x.test/", false},
        {"a window without a handler", false, page, "https://app.x.test/f.bin",
         "https://app.x.test/", false},
        {"no committed document", true, std::nullopt, "https://app.x.test/f.bin",
         "https://app.x.test/", false},
        {"a local page", true, local, "shell://localhost/mark.svg", "shell://localhost/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadStart start;
        start.window_handles = c.handles;
        start.document = c.document;
        start.address = c.address;
        // Set only when the row has one, so that a missing Referer stays distinct from an empty
        // one.
        if (c.referer) start.referer = *c.referer;
        auto offered = offered_download(start);
        // Fatal, so a row offered by mistake stops before its document, which may be empty, is
        // dereferenced.
        ASSERT_EQ(offered.has_value(), c.offered);
        if (!offered) continue;
        EXPECT_EQ(offered->url.href(), parse_url(c.address)->href());
        EXPECT_EQ(offered->page.href(), c.document->href()) << "the page is the top document";
        EXPECT_EQ(offered->suggested_name, "") << "named later, from the response";
    }
}

}  // namespace
}  // namespace platform
