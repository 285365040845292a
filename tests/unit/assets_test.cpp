/*
 * Checks the embedded pages from the stored table up to the served response: which keys exist,
 * what the store unpacks, which page a URL ends at, and what happens when an entry is damaged or
 * absent. The expected bodies are read from the ui sources at run time, so SOURCE_DIR must point
 * at the tree the program was built from. DamagedAssets takes the real compressed streams and
 * builds small tables of its own from them. The last test looks at the raw pixels of the default
 * icon.
 */
#include "platform/core/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build_settings.h"
#include "config/app_context.h"

namespace {

namespace build = plenvak::build;

// Reads in binary mode so the bytes stay as they are on disk. A file that cannot be opened gives
// an empty string and no error, so a wrong path shows up later as a differing body.
std::string read_source(const std::string& relative) {
    std::ifstream in(std::filesystem::path(SOURCE_DIR) / relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The search goes on behind the inserted text, so a replacement that contains the placeholder is
// not replaced again. With "@D@" to "xy", "a@D@b@D@" matches at 1, continues from 3, matches at 4
// and ends as "axybxy". The searched text must not be empty: it would be found at each position
// and the loop would not end.
std::string replace_all(std::string text, const std::string& from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The pages as the program must serve them: as authored, the start page with the service's
// addresses filled in.
struct Pages {
    std::string index =
        replace_all(replace_all(read_source("ui/index.html"), "@WEB_URL@", build::web_url),
                    "@DOMAIN@", build::domain);
    std::string toast = read_source("ui/toast.html");
    std::string mark = read_source("ui/mark.svg");
};

class Assets : public ::testing::Test {
  protected:
    std::unique_ptr<platform::AssetStore> store = plenvak::embedded_assets();
    Pages pages;
};

TEST_F(Assets, StoresExactlyTheThreePagesCompressed) {
    auto entries = store->iter();
    ASSERT_EQ(entries.size(), 3u);
    std::vector<std::string> keys;
    for (const auto& [key, bytes] : entries) {
        keys.emplace_back(key);
        auto plain = store->get(key);
        ASSERT_TRUE(plain) << key;
        // iter() hands out the stored bytes and get() the unpacked page, so a smaller stored size
        // shows that compression took place.
        EXPECT_LT(bytes.size(), plain->size()) << key << " is not stored compressed";
    }
    // The keys are compared in the order iter() gives them, so reordering the table fails here
    // too.
    EXPECT_EQ(keys, (std::vector<std::string>{"/index.html", "/toast.html", "/mark.svg"}));
    EXPECT_TRUE(store->csp_hashes("/index.html").empty());
}

TEST_F(Assets, StartPageNamesTheServiceAndNoPlaceholderIsLeft) {
    auto index = store->get("/index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(*index, pages.index);
    EXPECT_EQ(index->find("@WEB_URL@"), std::string::npos);
    EXPECT_EQ(index->find("@DOMAIN@"), std::string::npos);
}

// A single missing slash is forgiven, so "index.html" finds "/index.html". A doubled slash,
// another case, a shortened extension or empty text finds nothing.
TEST_F(Assets, KeysMatchExactlyWithOrWithoutTheLeadingSlash) {
    EXPECT_EQ(store->get("index.html"), store->get("/index.html"));
    EXPECT_FALSE(store->get("/INDEX.html"));
    EXPECT_FALSE(store->get("/index.htm"));
    EXPECT_FALSE(store->get("//index.html"));
    EXPECT_FALSE(store->get(""));
}

TEST_F(Assets, ServesEveryLocalRequest) {
    struct Case {
        std::string url;
        // Points into the fixture's pages, which outlive the table of cases.
        const std::string* body;
        std::string mime;
    };
    const std::string next = "https%3A%2F%2Fapp.example%2F%23join%2Fabc%3Fx%3D1";
    // Query and fragment play no part in the choice, "%74" reads as "t" and "%2E" as ".", and a
    // trailing slash is dropped. "/toast" finds toast.html, but "/mark" does not find mark.svg and
    // gets the start page, as do unknown paths, another host or scheme, and an empty URL. The type
    // follows the page served, not the path asked for: "/favicon.ico" comes back as text/html.
    const std::vector<Case> cases = {
        {"shell://localhost/index.html?next=" + next, &pages.index, "text/html"},
        {"shell://localhost/index.html?next=" + next + "#frag", &pages.index, "text/html"},
        {"shell://localhost/index.html#/toast.html", &pages.index, "text/html"},
        {"shell://localhost/toast.html", &pages.toast, "text/html"},
        {"shell://localhost/toast", &pages.toast, "text/html"},
        {"shell://localhost/toast/", &pages.toast, "text/html"},
        {"shell://localhost/toast.html/", &pages.toast, "text/html"},
        {"shell://localhost/%74oast.html", &pages.toast, "text/html"},
        {"shell://localhost/toast%2Ehtml?x", &pages.toast, "text/html"},
        {"shell://localhost/", &pages.index, "text/html"},
        {"shell://localhost", &pages.index, "text/html"},
        {"shell://localhost?next=x", &pages.index, "text/html"},
        {"shell://localhost/mark.svg", &pages.mark, "image/svg+xml"},
        {"shell://localhost/mark.svg?v=2", &pages.mark, "image/svg+xml"},
        {"shell://localhost/mark", &pages.index, "text/html"},
        {"shell://localhost/favicon.ico", &pages.index, "text/html"},
        {"shell://localhost/Toast.html", &pages.index, "text/html"},
        {"shell://localhost/nested/page", &pages.index, "text/html"},
        {"shell://otherhost/toast.html", &pages.index, "text/html"},
        {"http://localhost/toast.html", &pages.index, "text/html"},
        {"", &pages.index, "text/html"},
    };
    for (const auto& c : cases) {
        auto response = platform::serve_asset(*store, c.url);
        ASSERT_TRUE(response) << c.url;
        EXPECT_EQ(response->body, *c.body) << c.url;
        EXPECT_EQ(response->mime, c.mime) << c.url;
    }
}

// A table built from the real streams with one of them damaged.
class DamagedAssets : public Assets {
  protected:
    // Returns a copy, so a test can damage it without touching the store. The key needs its
    // leading slash, since it is compared with the stored form. ADD_FAILURE is used because the
    // fatal assertions work just in functions returning void.
    std::vector<uint8_t> stream_of(std::string_view key) {
        for (const auto& [k, bytes] : store->iter()) {
            if (k == key) return {bytes.begin(), bytes.end()};
        }
        ADD_FAILURE() << "no " << key;
        return {};
    }
    // The base class is built first, so store is already filled when these initializers call
    // stream_of().
    std::vector<uint8_t> index = stream_of("/index.html");
    std::vector<uint8_t> toast = stream_of("/toast.html");
};

TEST_F(DamagedAssets, UndecodableStreamCountsAsMissing) {
    // One stream is cut to its first half, one is complete with a single byte added, and one has
    // the right length but holds nothing except 0xff. The second shows that leftover bytes after a
    // good stream also make the entry unusable.
    std::vector<uint8_t> truncated(toast.begin(), toast.begin() + toast.size() / 2);
    std::vector<uint8_t> trailing = toast;
    trailing.push_back(0);
    std::vector<uint8_t> garbage(toast.size(), 0xff);

    for (const auto* damaged : {&truncated, &trailing, &garbage}) {
        const platform::EmbeddedAsset table[] = {{"/toast.html", *damaged}, {"/index.html", index}};
        platform::EmbeddedAssets damaged_store(table);
        EXPECT_FALSE(damaged_store.get("/toast.html"));
        // The request falls through to the next candidates and ends at the start page.
        for (const char* url : {"shell://localhost/toast.html", "shell://localhost/toast"}) {
            auto response = platform::serve_asset(damaged_store, url);
            ASSERT_TRUE(response) << url;
            EXPECT_EQ(response->body, pages.index) << url;
            EXPECT_EQ(response->mime, "text/html");
        }
    }
}

// "/toast" is still served from this table, so the empty result for "/" comes from the missing
// start page and not from the table as a whole.
TEST_F(DamagedAssets, NothingToServeWithoutAStartPage) {
    const platform::EmbeddedAsset table[] = {{"/toast.html", toast}};
    platform::EmbeddedAssets only_toast(table);
    EXPECT_TRUE(platform::serve_asset(only_toast, "shell://localhost/toast"));
    EXPECT_FALSE(platform::serve_asset(only_toast, "shell://localhost/"));
}

TEST(DefaultIcon, IsRawRgbaWithTransparentCorners) {
    auto context = plenvak::build_app_context(plenvak::embedded_assets());
    const auto& icon = context.default_icon;
    ASSERT_EQ(icon.width, 32u);
    ASSERT_EQ(icon.height, 32u);
    // 32 * 32 pixels of 4 bytes make 4096. The size checks are fatal because the lookups below
    // index into the data.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // Pixels lie row by row with alpha as the last of their 4 bytes. For (31, 31) the index is (31
    // * 32 + 31) * 4 + 3 = 4095, the last byte of the icon.
    auto alpha = [&](size_t x, size_t y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(31, 0), 0);
    EXPECT_EQ(alpha(0, 31), 0);
    EXPECT_EQ(alpha(31, 31), 0);
    EXPECT_EQ(alpha(16, 16), 255) << "the middle of the icon is opaque";
    EXPECT_FALSE(context.app_icon);
    EXPECT_FALSE(context.tray_icon);
}

}  // namespace
