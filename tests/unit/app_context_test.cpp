/*
 * Checks the context built for the desktop app: its identity and package data, its two plugin
 * sections, the page pattern and script, and the static data it points to. The fixture builds a
 * fresh context from the embedded assets for each test, so the cases share no state. The last case
 * goes through the thread entry point instead and follows the asset store as it is handed over and
 * comes back inside the result.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "build_settings.h"
#include "platform/util/json.h"
#include "platform/webview/page_api.h"

namespace {

namespace build = plenvak::build;
using platform::json::write;

class AppContext : public ::testing::Test {
  protected:
    platform::Context context = plenvak::build_app_context(plenvak::embedded_assets());
};

TEST_F(AppContext, CarriesTheIdentity) {
    const auto& c = context.config;
    EXPECT_EQ(c.product_name, "Plenvak");
    EXPECT_EQ(c.version, "0.4.1");
    EXPECT_EQ(c.identifier, "com.plenvak.desktop");
    EXPECT_EQ(c.frontend_dist, "../ui");
    EXPECT_EQ(c.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                 "icons/128x128@2x.png", "icons/icon.icns",
                                                 "icons/icon.ico"}));
    EXPECT_TRUE(c.global_page_api);
}

TEST_F(AppContext, PackageVersionIsParsedFromTheVersionText) {
    const auto& p = context.package;
    EXPECT_EQ(p.name, "Plenvak");
    EXPECT_EQ(p.version.major, 0u);
    EXPECT_EQ(p.version.minor, 4u);
    EXPECT_EQ(p.version.patch, 1u);
    // "0.4.1" has no "-" or "+" part, so both suffixes must come out empty.
    EXPECT_TRUE(p.version.pre.empty());
    EXPECT_TRUE(p.version.build.empty());
    EXPECT_EQ(p.version.to_string(), "0.4.1");
    EXPECT_EQ(p.description, "Plenvak desktop app");
    EXPECT_EQ(p.crate_name, "plenvak-desktop");
    EXPECT_EQ(p.authors, "");
}

TEST_F(AppContext, UpdaterSectionCarriesTheBuildSettings) {
    const auto* updater = context.config.plugin("updater");
    ASSERT_NE(updater, nullptr);
    const auto* pubkey = updater->find("pubkey");
    ASSERT_NE(pubkey, nullptr);
    ASSERT_TRUE(pubkey->is_string());
    EXPECT_EQ(pubkey->s, build::updater_pubkey);
    // The section is compared as written text, so the order of its members counts too: endpoints,
    // pubkey, windows. The key goes through quote(), which adds the JSON quotes.
    EXPECT_EQ(write(*updater), "{\"endpoints\":[\"https://" + std::string(build::domain) +
                                   std::string(build::port_suffix) +
                                   "/download/latest.json\"],\"pubkey\":" +
                                   platform::json::quote(build::updater_pubkey) +
                                   ",\"windows\":{\"installMode\":\"passive\"}}");
}

TEST_F(AppContext, DeepLinkSectionNamesTheScheme) {
    const auto* deep_link = context.config.plugin("deep-link");
    ASSERT_NE(deep_link, nullptr);
    EXPECT_EQ(write(*deep_link), R"({"desktop":{"schemes":["plenvak"]}})");
}

TEST_F(AppContext, NoOtherFacilityHasASection) {
    EXPECT_EQ(context.config.plugins.size(), 2u);
    // Section names match exactly: another case, an underscore for the hyphen, a dotted path into
    // a section and an empty name must all find nothing.
    for (const char* key : {"notification", "opener", "window-state", "single-instance", "Updater",
                            "deep_link", "updater.pubkey", ""}) {
        EXPECT_EQ(context.config.plugin(key), nullptr) << key;
    }
}

TEST_F(AppContext, HoldsThePlainPatternAndThePageApi) {
    EXPECT_EQ(context.pattern, platform::PagePattern::Plain);
    ASSERT_FALSE(context.page_api_scripts.empty());
    EXPECT_EQ(context.page_api_scripts[0], platform::page_api_script());
}

TEST_F(AppContext, RefersToStaticDataInPlace) {
    // Two separately built contexts must give the same addresses. Comparing contents would also
    // pass for copies.
    platform::Context other = plenvak::build_app_context(plenvak::embedded_assets());
    EXPECT_EQ(context.default_icon.rgba.data(), other.default_icon.rgba.data());
    EXPECT_EQ(context.package.description.data(), other.package.description.data());
    EXPECT_EQ(context.page_api_scripts[0].data(), other.page_api_scripts[0].data());
}

TEST(AppContextThread, LeavesTheContextWithTheGivenStore) {
    auto store = plenvak::embedded_assets();
    // The address is taken before the move, because store is null afterwards.
    const platform::AssetStore* given = store.get();
    std::optional<platform::Context> result;
    // std::thread copies or moves its arguments, so result needs std::ref to be filled in place.
    // It may be read once join() has returned.
    std::thread thread(plenvak::app_context_thread, std::move(store), std::ref(result));
    thread.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->assets.get(), given);
    EXPECT_EQ(result->acl.granted.size(), 39u);
}

}  // namespace
