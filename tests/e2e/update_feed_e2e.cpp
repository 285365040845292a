// The self-update facility's exchange with the update server, over real HTTPS against the
// stand-in service on the bare domain: the requests as sent, the feed's answers and their
// texts, the version rule, the platform keys, and the package's download with its signature
// made at test time by minisign.
#include <gio/gio.h>

#include <set>
#include <string>
#include <vector>

#include "harness/test.h"
#include "harness/updates.h"
#include "platform/facilities/updater_feed.h"
#include "platform/util/semver.h"

namespace e2e {
namespace {

using nlohmann::json;
// The served feed, the endpoint given to the client and the request checks all use this one path,
// so they can only move together.
const std::string feed_path = "/download/latest.json";

// No app is started here: the tests call check_feed and download_package in their own process and
// read what the service recorded. SetUp fills options_ with values that work, and a test changes
// just the field it is about before it calls.
class UpdateFeed : public Test {
  protected:
    void SetUp() override {
        Test::SetUp();
        // A skip returns from SetUp at once, so the options stay unfilled and the test body
        // doesn't run. TearDown still runs, with certificate_ null.
        if (updater_key_dir().empty()) GTEST_SKIP() << "the build carries a real update key";
        options_.endpoints = {https_url(domain, feed_path)};
        options_.pubkey = updater_public_key();
        // The order is a preference: a feed that lists both keys must yield the appimage entry.
        // The error for a feed with neither key also names them in this order.
        options_.platform_keys = {"linux-x86_64-appimage", "linux-x86_64"};
        // The call returns a reference that this fixture owns and TearDown releases. With nullptr
        // for the error, a null result is the only sign of failure.
        certificate_ = g_tls_certificate_new_from_file(cert_file().c_str(), nullptr);
        ASSERT_NE(certificate_, nullptr);
        options_.trusted_certificate = certificate_;
        // other_host is left out of this list, and OnlyHttpsToTheServicesHostsIsAccepted relies on
        // that.
        options_.trusted_hosts = {std::string(web_host), std::string(domain)};
    }
    // The running version is fixed at 0.4.1, so each feed version in the tests is newer, equal or
    // older than that. The result has two layers: a failed Result carries an error text, while a
    // good one with an empty optional means there is nothing to offer.
    platform::Result<std::optional<platform::Update>> check() {
        return platform::check_feed(options_, *platform::parse_semver("0.4.1"),
                                    "/opt/Plenvak.AppImage");
    }
    void serve_feed(const json& manifest) {
        svc().set(domain, feed_path, Response::content(manifest.dump(), "application/json"));
    }
    static json manifest(const std::string& version, const json& platforms) {
        return {{"version", version},
                {"notes", "n"},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms", platforms}};
    }
    // The check passes the signature on as it stands, and the offer test reads this default back.
    // Signatures are verified in download_package.
    static json entry(const std::string& url, const std::string& sig = "c2ln") {
        return {{"url", url}, {"signature", sig}};
    }

    void TearDown() override {
        // Null after a skip or when the certificate could not be read, and g_object_unref must not
        // get a null pointer.
        if (certificate_) g_object_unref(certificate_);
    }

    GTlsCertificate* certificate_ = nullptr;
    platform::FeedOptions options_;
};

TEST_F(UpdateFeed, TheCheckSendsOnlyAcceptAndItsUserAgent) {
    svc().set(domain, feed_path, Response::status_code(204));
    auto r = check();
    ASSERT_TRUE(r) << r.error();
    // The outer result succeeded and the inner optional is empty: status 204 is an answer, not an
    // error.
    EXPECT_FALSE(*r);
    auto requests = svc().requests(request_to(domain, feed_path));
    ASSERT_EQ(requests.size(), 1u);
    const Request& q = requests[0];
    EXPECT_EQ(q.scheme, "https");
    EXPECT_EQ(q.method, "GET");
    EXPECT_EQ(q.header("accept"), "application/json");
    EXPECT_EQ(q.header("user-agent"), platform::updater_user_agent);
    // Besides them only what HTTP/1.1 itself needs: the host and the connection's reuse.
    std::set<std::string> names;
    // The names are compared as a whole set, so an added header fails the test just as a missing
    // one does.
    for (const auto& [name, value] : q.headers) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"accept", "connection", "host", "user-agent"}));
    EXPECT_EQ(q.header("connection"), "Keep-Alive");
}

// The cases without `platforms` use the flat form, with url and signature at the top level, and
// each error must name the one field that is missing or given twice.
TEST_F(UpdateFeed, AnswersWithoutAManifestFailWithTheirTexts) {
    struct Case {
        const char* what;
        Response answer;
        std::string error;  // empty: the JSON reader's own text
    } cases[] = {
        {"404", Response::status_code(404), "Could not fetch a valid release JSON from the remote"},
        {"500", Response::status_code(500), "Could not fetch a valid release JSON from the remote"},
        {"not JSON", Response::content("<html>oops</html>", "text/html"), ""},
        {"no version",
         Response::content(R"({"url":"https://x/p","signature":"s"})", "application/json"),
         "missing field `version`"},
        {"a key twice",
         Response::content(
             R"({"version":"0.4.2","version":"0.4.3","url":"https://x/p","signature":"s"})",
             "application/json"),
         "duplicate field `version`"},
        {"no url", Response::content(R"({"version":"0.4.2","signature":"s"})", "application/json"),
         "the `url` field was not set on the updater response"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        svc().set(domain, feed_path, c.answer);
        auto r = check();
        ASSERT_FALSE(r);
        // The parser's wording is not pinned. It must only say something, and must not be the text
        // kept for answers with a failing status.
        if (c.error.empty()) {
            EXPECT_NE(r.error(), "Could not fetch a valid release JSON from the remote");
            EXPECT_FALSE(r.error().empty());
        } else {
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

// Leading v's are dropped, however many: "vv0.5.0" is offered as "0.5.0". A pre-release sorts
// below its release, so 0.4.2-beta.1 is newer than 0.4.1 and is offered, while 0.4.1-rc.1 is older
// and is not.
TEST_F(UpdateFeed, VersionsAndPlatformKeysDecideTheOffer) {
    const json both = {{"linux-x86_64", entry(https_url(domain, "/dl/plain"))},
                       {"linux-x86_64-appimage", entry(https_url(domain, "/dl/image"))}};
    const json plain = {{"linux-x86_64", entry(https_url(domain, "/dl/plain"))}};
    // No key here matches the client's. With 0.4.1 or older that is no error, since nothing is
    // offered anyway; only a newer version, 0.4.2, makes the absent platform a failure.
    const json foreign = {{"darwin-aarch64", entry(https_url(domain, "/dl/mac"))}};
    struct Case {
        std::string version;
        json platforms;
        std::string offered;  // the version offered, empty: none
        std::string url;
        std::string error;
    } cases[] = {
        {"v0.4.2", both, "0.4.2", https_url(domain, "/dl/image"), ""},
        {"vv0.5.0", plain, "0.5.0", https_url(domain, "/dl/plain"), ""},
        {"0.4.2-beta.1", plain, "0.4.2-beta.1", https_url(domain, "/dl/plain"), ""},
        {"0.4.1", foreign, "", "", ""},
        {"0.4.0", foreign, "", "", ""},
        {"0.4.1-rc.1", foreign, "", "", ""},
        {"0.4.2", foreign, "", "",
         "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were "
         "found in the response `platforms` object"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.version + " " + c.platforms.dump());
        serve_feed(manifest(c.version, c.platforms));
        auto r = check();
        if (!c.error.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
            continue;
        }
        ASSERT_TRUE(r) << r.error();
        if (c.offered.empty()) {
            EXPECT_FALSE(*r);
            continue;
        }
        // Asserted before the fields are read, because going through an empty optional is
        // undefined behaviour.
        ASSERT_TRUE(*r);
        EXPECT_EQ((*r)->version, c.offered);
        EXPECT_EQ((*r)->current_version, "0.4.1");
        EXPECT_EQ((*r)->url, c.url);
        EXPECT_EQ((*r)->signature, "c2ln");
        EXPECT_EQ((*r)->target, "/opt/Plenvak.AppImage");
    }
}

TEST_F(UpdateFeed, OnlyHttpsToTheServicesHostsIsAccepted) {
    // Any host name gets a 204 here, which the check counts as success. A failure below therefore
    // comes from the client's refusal and not from an absent answer.
    svc().set("*", feed_path, Response::status_code(204));
    options_.endpoints = {https_url(other_host, feed_path)};  // the certificate is not for it
    auto r = check();
    ASSERT_FALSE(r);
    // The refusal must come while the connection is set up: no request may have reached the
    // service.
    EXPECT_TRUE(svc().requests(request_to(other_host, feed_path)).empty());

    options_.endpoints = {http_url(domain, feed_path)};
    r = check();
    ASSERT_FALSE(r);
    // A plain http address is refused for its scheme, although its host is one of the trusted
    // ones.
    EXPECT_EQ(r.error(), "only https addresses are allowed: " + http_url(domain, feed_path));
    EXPECT_TRUE(svc().requests(request_to(domain, feed_path)).empty());
}

TEST_F(UpdateFeed, TheDownloadKeepsOnlyPackagesThatTheSignatureHolds) {
    // The literal is split after \x7f because E is a hex digit too and would be read as part of
    // the escape. With the four header bytes the package is 5004 bytes long.
    const std::string package = std::string(
                                    "\x7f"
                                    "ELF",
                                    4) +
                                std::string(5000, 'p');
    Profile keys;  // a folder of the test's own, removed afterwards
    const std::string other_keys = (keys.root / "other-key").string();
    // The second key pair must exist before the table below is built, since the "another key" case
    // signs with it there.
    make_key_pair(other_keys);
    // `version` is what the feed is said to have announced. It is compared with a version in the
    // signature's trusted comment only if the comment has one. The tampered package has the byte
    // at index 100 changed from p to q, so its length still fits and only the signature can tell.
    struct Case {
        const char* what;
        std::string served;
        std::string signature;
        std::string version;
        std::string error;  // empty: the package comes back
    } cases[] = {
        {"signed, no version in the comment", package, sign_package(package, "timestamp:1"),
         "0.4.2", ""},
        {"signed for its version", package, sign_package(package, "timestamp:1\tversion:0.4.2"),
         "0.4.2", ""},
        {"signed, legacy form", package, sign_package(package, "timestamp:1", true), "0.4.2", ""},
        {"a tampered byte", package.substr(0, 100) + "q" + package.substr(101),
         sign_package(package, "timestamp:1"), "0.4.2", "The signature verification failed"},
        {"another key", package, sign_package(package, "timestamp:1", false, other_keys), "0.4.2",
         "The signature was created with a different key than the one provided"},
        {"signed for another version", package, sign_package(package, "timestamp:1\tversion:0.4.3"),
         "0.4.2",
         "The update was signed for version 0.4.3 but the update endpoint announced version "
         "0.4.2. The endpoint response may have been tampered with to force installing a "
         "different release."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the count of one request below would include the earlier rounds.
        svc().clear_requests();
        svc().set(domain, "/dl/pkg", Response::content(c.served, "application/octet-stream"));
        platform::Update u{c.version, "0.4.1", https_url(domain, "/dl/pkg"), c.signature, "/x"};
        auto r = platform::download_package(options_, u);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, package);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
        }
        // A refused package is fetched once as well, since the signature can be judged only when
        // the bytes are there, and a refusal must not lead to a second try.
        auto q = svc().requests(request_to(domain, "/dl/pkg"));
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].header("accept"), "application/octet-stream");
        EXPECT_EQ(q[0].header("user-agent"), platform::updater_user_agent);
    }
}

TEST_F(UpdateFeed, AFailedDownloadNamesItsStatus) {
    svc().set(domain, "/dl/pkg", Response::status_code(404));
    platform::Update u{"0.4.2", "0.4.1", https_url(domain, "/dl/pkg"), "c2ln", "/x"};
    auto r = platform::download_package(options_, u);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Download request failed with status: 404 Not Found");
    // 599 has no standard reason phrase, so the placeholder text takes its place. The function is
    // called directly, without the server.
    EXPECT_EQ(platform::download_status_error(599),
              "Download request failed with status: 599 <unknown status code>");

    // The download checks the scheme itself and does not count on the feed's address having been
    // checked.
    u.url = http_url(domain, "/dl/pkg");
    r = platform::download_package(options_, u);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "only https addresses are allowed: " + http_url(domain, "/dl/pkg"));
}

TEST_F(UpdateFeed, APackagePastTheLimitIsRefused) {
    // The limit is 64 * 1024 = 65536 bytes and the body served is 200 * 1024 = 204800. The
    // expected error is the one about size and not about the signature, so the limit acts first.
    options_.max_package_bytes = 64 * 1024;
    svc().set(domain, "/dl/pkg",
              Response::content(std::string(200 * 1024, 'x'), "application/octet-stream"));
    platform::Update u{"0.4.2", "0.4.1", https_url(domain, "/dl/pkg"), "c2ln", "/x"};
    auto r = platform::download_package(options_, u);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the answer is larger than the limit of 65536 bytes");
}

}  // namespace
}  // namespace e2e
