// The self-update facility's exchange with the update server, over real HTTPS against the
// stand-in service on the bare domain: the requests as sent, the feed's answers and their
// texts, the version rule, the platform keys, the package's download with its signature
// made at test time by minisign, and the exchange's limits: redirects hop by hop, bounded
// bodies, the manifest's deadline and the download's stall rule.
#include <gio/gio.h>

#include <algorithm>
#include <fstream>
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
const std::string feed_path = "/download/latest.json";
constexpr size_t MiB = size_t{1} << 20;

// The peak resident memory of this process (the stand-in's and the client's), from a reset.
void reset_peak_memory() {
    // Writing 5 to clear_refs makes the kernel set VmHWM back to the current resident size.
    // Without that, the peak of an earlier case would hide the growth of the next one. The
    // temporary stream closes at the end of the statement, so the reset is done before the
    // function returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}
size_t peak_memory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The line reads like "VmHWM:   5120 kB": stoul skips the blanks after the six-character
        // label and stops at the unit, and 5120 * 1024 gives 5242880 bytes.
        if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
    }
    // Reached when the status has no such line; a real peak is never 0.
    return 0;
}

// The literal is split because "\x7fELF" would take the E as a further hex digit of the escape.
// The whole is 4 + 5000 = 5004 bytes. It carries no signature itself: the tests make one for it
// with sign_package.
const std::string signed_package = std::string(
                                       "\x7f"
                                       "ELF",
                                       4) +
                                   std::string(5000, 'p');

class UpdateFeed : public Test {
  protected:
    void SetUp() override {
        Test::SetUp();
        // GTEST_SKIP returns from SetUp here and the test body does not run, but TearDown still
        // does, with certificate_ null.
        if (updater_key_dir().empty()) GTEST_SKIP() << "the build carries a real update key";
        options_.endpoints = {https_url(domain, feed_path)};
        options_.pubkey = updater_public_key();
        // The order is the preference: with both keys in a manifest, the appimage entry is the one
        // offered. The error text for a missing platform lists the keys in this order too.
        options_.platform_keys = {"linux-x86_64-appimage", "linux-x86_64"};
        // No GError is asked for, so a null return is the only sign of failure, and the next line
        // turns it into a test failure.
        certificate_ = g_tls_certificate_new_from_file(cert_file().c_str(), nullptr);
        ASSERT_NE(certificate_, nullptr);
        options_.trusted_certificate = certificate_;
        // other_host is left out on purpose: several tests rely on its being refused, and one adds
        // it to see it accepted.
        options_.trusted_hosts = {std::string(web_host), std::string(domain)};
    }
    // There are three outcomes: an error, a result with an empty optional (no update to offer),
    // and a result holding the Update. Tests therefore look at r first and at *r only once r
    // holds.
    platform::Result<std::optional<platform::Update>> check() {
        // The running version is fixed at 0.4.1, so the versions in the manifests below are newer
        // or older relative to that. The path comes back as the offer's target.
        return platform::check_feed(options_, *platform::parse_semver("0.4.1"),
                                    "/opt/Plenvak.AppImage");
    }
    // Replaces the answer set before on the feed path; requests already recorded stay until they
    // are cleared.
    void serve_feed(const json& manifest) {
        svc().set(domain, feed_path, Response::content(manifest.dump(), "application/json"));
    }
    static json manifest(const std::string& version, const json& platforms) {
        return {{"version", version},
                {"notes", "n"},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms", platforms}};
    }
    // The check does not verify the signature but hands it on unchanged in the offer. It is tested
    // against the package's bytes only in download_package, so tests of the check alone can keep
    // the default.
    static json entry(const std::string& url, const std::string& sig = "c2ln") {
        return {{"url", url}, {"signature", sig}};
    }

    void TearDown() override {
        // Null when SetUp skipped or the certificate did not load; g_object_unref must not be
        // given null. The reference is kept until here because the requests made during the test
        // use the certificate.
        if (certificate_) g_object_unref(certificate_);
    }

    GTlsCertificate* certificate_ = nullptr;
    platform::FeedOptions options_;
};

TEST_F(UpdateFeed, TheCheckSendsOnlyAcceptAndItsUserAgent) {
    svc().set(domain, feed_path, Response::status_code(204));
    auto r = check();
    ASSERT_TRUE(r) << r.error();
    // A 204 is a successful check without an offer, not an error.
    EXPECT_FALSE(*r);
    auto requests = svc().requests(request_to(domain, feed_path));
    // An assertion that ends the test, as the next line takes the first element.
    ASSERT_EQ(requests.size(), 1u);
    const Request& q = requests[0];
    EXPECT_EQ(q.scheme, "https");
    EXPECT_EQ(q.method, "GET");
    EXPECT_EQ(q.header("accept"), "application/json");
    EXPECT_EQ(q.header("user-agent"), platform::updater_user_agent);
    // Besides them only what HTTP/1.1 itself needs: the host and the connection's reuse.
    std::set<std::string> names;
    for (const auto& [name, value] : q.headers) names.insert(name);
    // Comparing the whole set, not single names, makes the test fail on any header added later,
    // such as an accept-encoding or a cookie.
    EXPECT_EQ(names, (std::set<std::string>{"accept", "connection", "host", "user-agent"}));
    EXPECT_EQ(q.header("connection"), "Keep-Alive");
}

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
        // The wording of a JSON syntax error is not pinned. It only has to be there and to differ
        // from the text for a failed fetch, which 404 and 500 share.
        if (c.error.empty()) {
            EXPECT_NE(r.error(), "Could not fetch a valid release JSON from the remote");
            EXPECT_FALSE(r.error().empty());
        } else {
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST_F(UpdateFeed, VersionsAndPlatformKeysDecideTheOffer) {
    const json both = {{"linux-x86_64", entry(https_url(domain, "/dl/plain"))},
                       {"linux-x86_64-appimage", entry(https_url(domain, "/dl/image"))}};
    const json plain = {{"linux-x86_64", entry(https_url(domain, "/dl/plain"))}};
    // Offers nothing for this platform, which shows the order of the decision: with 0.4.1 or older
    // the check ends with no offer before it looks for a platform, and only the newer 0.4.2
    // reaches the missing key and fails.
    const json foreign = {{"darwin-aarch64", entry(https_url(domain, "/dl/mac"))}};
    // A filled error expects a failure. Otherwise an empty offered expects no update. Leading v
    // letters are dropped, so "vv0.5.0" is offered as "0.5.0". Prereleases sort below their
    // release: 0.4.2-beta.1 is above 0.4.1 and offered, 0.4.1-rc.1 is below it and not.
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
            // The result holds no value in this case, so the checks below must not dereference it.
            continue;
        }
        ASSERT_TRUE(r) << r.error();
        if (c.offered.empty()) {
            EXPECT_FALSE(*r);
            continue;
        }
        ASSERT_TRUE(*r);
        EXPECT_EQ((*r)->version, c.offered);
        EXPECT_EQ((*r)->current_version, "0.4.1");
        EXPECT_EQ((*r)->url, c.url);
        EXPECT_EQ((*r)->signature, "c2ln");
        EXPECT_EQ((*r)->target, "/opt/Plenvak.AppImage");
    }
}

TEST_F(UpdateFeed, OnlyHttpsToTheServicesHostsIsAccepted) {
    // With an answer ready on every host, a request that got through would end in a successful
    // check. A failure below therefore comes from the client's refusal and not from a missing
    // answer.
    svc().set("*", feed_path, Response::status_code(204));
    options_.endpoints = {https_url(other_host, feed_path)};  // the certificate is not for it
    auto r = check();
    ASSERT_FALSE(r);
    // The exchange ends before an HTTP request is sent, so the service records none.
    EXPECT_TRUE(svc().requests(request_to(other_host, feed_path)).empty());

    options_.endpoints = {http_url(domain, feed_path)};
    r = check();
    ASSERT_FALSE(r);
    // The text names the address alone. An address reached by a redirect gets a longer text, so
    // the two cases can be told apart.
    EXPECT_EQ(r.error(), "only https addresses are allowed: " + http_url(domain, feed_path));
    EXPECT_TRUE(svc().requests(request_to(domain, feed_path)).empty());
}

TEST_F(UpdateFeed, TheDownloadKeepsOnlyPackagesThatTheSignatureHolds) {
    const std::string& package = signed_package;
    Profile keys;  // a folder of the test's own, removed afterwards
    const std::string other_keys = (keys.root / "other-key").string();
    // A second key pair, whose public key options_ does not know. It makes a well-formed signature
    // that must fail on the key and not on the bytes.
    make_key_pair(other_keys);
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
    // The tampered case swaps byte 100, a 'p', for a 'q' and keeps the length at 5004, so only the
    // signature can notice it. The version in the signed comment is optional: without it the
    // package passes, with it it must equal the announced version.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        svc().clear_requests();
        svc().set(domain, "/dl/pkg", Response::content(c.served, "application/octet-stream"));
        // Built by hand in the order version, current version, url, signature, target, so the
        // download is tested without a feed before it.
        platform::Update u{c.version, "0.4.1", https_url(domain, "/dl/pkg"), c.signature, "/x"};
        auto r = platform::download_package(options_, u);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, package);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
        }
        auto q = svc().requests(request_to(domain, "/dl/pkg"));
        // Holds for the refused packages too: the signature is judged after the bytes have come,
        // and a refusal does not lead to a second request.
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].header("accept"), "application/octet-stream");
        EXPECT_EQ(q[0].header("user-agent"), platform::updater_user_agent);
    }
}

TEST_F(UpdateFeed, AFailedDownloadNamesItsStatus) {
    svc().set(domain, "/dl/pkg", Response::status_code(404));
    // The signature does not belong to any package here; the status ends the download before it
    // matters.
    platform::Update u{"0.4.2", "0.4.1", https_url(domain, "/dl/pkg"), "c2ln", "/x"};
    auto r = platform::download_package(options_, u);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Download request failed with status: 404 Not Found");
    // Called directly, with a code that has no standard reason phrase, to reach the fallback text.
    EXPECT_EQ(platform::download_status_error(599),
              "Download request failed with status: 599 <unknown status code>");

    u.url = http_url(domain, "/dl/pkg");
    r = platform::download_package(options_, u);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "only https addresses are allowed: " + http_url(domain, "/dl/pkg"));
}

TEST_F(UpdateFeed, APackagePastTheLimitIsRefused) {
    // 64 * 1024 is the 65536 of the error text. The body served is 200 * 1024 = 204800 bytes, and
    // the size error comes before any complaint about the signature.
    options_.max_package_bytes = 64 * 1024;
    svc().set(domain, "/dl/pkg",
              Response::content(std::string(200 * 1024, 'x'), "application/octet-stream"));
    platform::Update u{"0.4.2", "0.4.1", https_url(domain, "/dl/pkg"), "c2ln", "/x"};
    auto r = platform::download_package(options_, u);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the answer is larger than the limit of 65536 bytes");
}

// The first chain goes from the feed to /hop1 on the other port, to /hop2 on web_host, and by the
// relative Location to /hop3 on that same host: four requests. The loop makes six: the first one
// and the five redirects allowed; the sixth redirect answer is the one refused.
TEST_F(UpdateFeed, RedirectsAreFollowedHopByHopOverHttpsOnly) {
    const std::string start = https_url(domain, feed_path);
    struct Hop {
        std::string host;
        std::string path;
        Response answer;
    };
    struct Case {
        const char* what;
        std::vector<Hop> hops;  // besides the first address's answer
        Response first;
        std::string error;                   // empty: the chain ends in the feed's 204
        std::vector<std::string> asked;      // "host path" of the https requests, in order
        std::vector<std::string> not_asked;  // "host path", on any scheme
    } cases[] = {
        {"a chain of https hops, a short body on one, a relative Location on another",
         {{std::string(domain), "/hop1",
           Response::redirect(https_url(web_host, "/hop2"), 301).with_filler(10 * 1024)},
          {std::string(web_host), "/hop2", Response::redirect("/hop3", 307)},
          {std::string(web_host), "/hop3", Response::status_code(204)}},
         Response::redirect(https_url(domain, "/hop1", other_port)),
         "",
         {std::string(domain) + " " + feed_path, std::string(domain) + " /hop1",
          std::string(web_host) + " /hop2", std::string(web_host) + " /hop3"},
         {}},
        {"a hop to plain http",
         {{std::string(domain), "/plain", Response::status_code(204)}},
         Response::redirect(http_url(domain, "/plain")),
         "only https addresses are allowed: the server redirected to " + http_url(domain, "/plain"),
         {std::string(domain) + " " + feed_path},
         {std::string(domain) + " /plain"}},
        {"plain http in the middle of https hops",
         {{std::string(web_host), "/hop1", Response::redirect(http_url(domain, "/plain"), 308)},
          {std::string(domain), "/plain", Response::redirect(https_url(domain, "/back"))},
          {std::string(domain), "/back", Response::status_code(204)}},
         Response::redirect(https_url(web_host, "/hop1")),
         "only https addresses are allowed: the server redirected to " + http_url(domain, "/plain"),
         {std::string(domain) + " " + feed_path, std::string(web_host) + " /hop1"},
         {std::string(domain) + " /plain", std::string(domain) + " /back"}},
        {"a loop past the bound",
         {},
         Response::redirect(feed_path, 303),
         "too many redirects: more than 5",
         std::vector<std::string>(6, std::string(domain) + " " + feed_path),
         {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse paths such as /hop1 and /plain, so answers left from an earlier case
        // could let a chain go on where it should end. Clearing must come before the new answers
        // are set.
        svc().clear_answers();
        svc().clear_requests();
        svc().set(domain, feed_path, c.first);
        for (auto& hop : c.hops) svc().set(hop.host, hop.path, hop.answer);
        auto r = check();
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_FALSE(*r);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
        }
        std::vector<std::string> asked;
        // Taken without a filter, so a request to an address that no case foresees also shows up
        // in the comparison.
        for (auto& q : svc().requests()) {
            EXPECT_EQ(q.scheme, "https") << q.url();
            EXPECT_EQ(q.header("accept"), "application/json") << q.url();
            asked.push_back(q.host + " " + q.path);
        }
        EXPECT_EQ(asked, c.asked);
        // asked holds host and path without the scheme, so a plain http request to a forbidden hop
        // would be found here as well.
        for (auto& gone : c.not_asked) {
            EXPECT_EQ(std::count(asked.begin(), asked.end(), gone), 0) << gone;
        }
    }
}

TEST_F(UpdateFeed, TheDownloadFollowsHttpsRedirectsOnly) {
    svc().set(domain, "/dl/pkg", Response::redirect(https_url(web_host, "/cdn/pkg")));
    svc().set(web_host, "/cdn/pkg", Response::content(signed_package, "application/octet-stream"));
    platform::Update u{"0.4.2", "0.4.1", https_url(domain, "/dl/pkg"),
                       sign_package(signed_package, "timestamp:1"), "/x"};
    auto r = platform::download_package(options_, u);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, signed_package);
    auto q = svc().requests(request_to(web_host, "/cdn/pkg"));
    ASSERT_EQ(q.size(), 1u);
    // The header set for the first request goes along to the redirect's host.
    EXPECT_EQ(q[0].header("accept"), "application/octet-stream");

    // Drops the successful request to /cdn/pkg, which would otherwise make the last check of this
    // test fail.
    svc().clear_requests();
    svc().set(domain, "/dl/pkg", Response::redirect(http_url(web_host, "/cdn/pkg")));
    r = platform::download_package(options_, u);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "only https addresses are allowed: the server redirected to " +
                             http_url(web_host, "/cdn/pkg"));
    EXPECT_TRUE(svc().requests(request_to(web_host, "/cdn/pkg")).empty());
}

TEST_F(UpdateFeed, TheTestCertificateCountsOnlyForTheHostsItWasGiven) {
    // The certificate names the other host too; only the list of hosts keeps it out.
    svc().set(domain, feed_path, Response::redirect(https_url(other_host, feed_path)));
    svc().set(other_host, feed_path, Response::status_code(204));
    struct Case {
        const char* what;
        std::vector<std::string> hosts;
        bool followed;
    } cases[] = {
        {"given for the first address only", {std::string(web_host), std::string(domain)}, false},
        {"given for both", {std::string(domain), std::string(other_host)}, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        svc().clear_requests();
        options_.trusted_hosts = c.hosts;
        auto r = check();
        // r.error() is read only when the check failed, as a successful result has no error to
        // show.
        EXPECT_EQ(bool(r), c.followed) << (r ? "" : r.error());
        EXPECT_EQ(svc().requests(request_to(other_host, feed_path)).size(), c.followed ? 1u : 0u);
        // One request in both cases: the first host is accepted each time, so the refusal in the
        // first case concerns the redirect's target alone.
        EXPECT_EQ(svc().requests(request_to(domain, feed_path)).size(), 1u);
    }
}

TEST_F(UpdateFeed, LargeBodiesAreRefusedWithoutBeingRead) {
    const std::string target = https_url(web_host, "/next");
    svc().set(web_host, "/next", Response::status_code(204));
    struct Case {
        const char* what;
        Response answer;
        std::string error;
    } cases[] = {
        {"a 302 with a large body", Response::redirect(target).with_filler(256 * MiB),
         "the redirect's body is larger than the limit of 65536 bytes"},
        {"a 302 with a large body of no stated length",
         Response::redirect(target).with_filler(256 * MiB).without_length(),
         "the redirect's body is larger than the limit of 65536 bytes"},
        {"an oversized manifest", Response::streamed(128 * MiB, "application/json"),
         "the release manifest is larger than the limit of 1048576 bytes"},
        {"an oversized manifest of no stated length",
         Response::streamed(128 * MiB, "application/json").without_length(),
         "the release manifest is larger than the limit of 1048576 bytes"},
        {"an error answer with a large body",
         Response::streamed(256 * MiB, "text/html").without_length(),
         "Could not fetch a valid release JSON from the remote"},
    };
    // streamed() takes no status, so the error answer gets its own here. The index is tied to the
    // order of the table: a case added before the last one would have to move it.
    cases[4].answer.status = 500;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        svc().clear_requests();
        svc().set(domain, feed_path, c.answer);
        reset_peak_memory();
        // Read straight after the reset, so it is about the current size. The peak can only rise
        // until the next reset, so the subtraction below does not go under zero.
        size_t before = peak_memory();
        auto r = check();
        size_t grown = peak_memory() - before;
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_LT(grown, 48 * MiB);
        auto q = svc().requests(request_to(domain, feed_path));
        ASSERT_EQ(q.size(), 1u);
        // Beyond what the client read, only what the connection's buffers held was written.
        EXPECT_LT(q[0].body_sent, 32 * MiB);
        // Matters for the two redirects: one whose body is refused is not followed either, though
        // its Location is valid and would be answered.
        EXPECT_TRUE(svc().requests(request_to(web_host, "/next")).empty());
    }
}

TEST_F(UpdateFeed, TheManifestRequestEndsAtItsDeadlineAndTheNextCheckRuns) {
    // The deadline covers the whole check. At a byte every 100 ms only about ten bytes arrive in
    // this second, though data keeps coming. The two hops take 600 ms each, under the limit singly
    // but 1200 ms together.
    options_.manifest_deadline = 1000ms;
    const std::string offer =
        manifest("0.4.2", {{"linux-x86_64", entry(https_url(domain, "/dl/plain"))}}).dump();
    struct Case {
        const char* what;
        Response answer;
        std::vector<std::pair<std::string, Response>> hops;
    } cases[] = {
        {"a manifest that trickles a byte every 100 ms",
         Response::content(offer, "application/json").trickling(100ms),
         {}},
        {"no answer at all", Response::hanging(), {}},
        {"hops that each come in time but not all together",
         Response::redirect(https_url(domain, "/hop1")).after(600ms),
         {{"/hop1", Response::redirect(https_url(domain, "/hop2")).after(600ms)},
          {"/hop2", Response::content(offer, "application/json")}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the hops of the case before; the feed's own answer is replaced on the next line
        // anyway.
        svc().clear_answers();
        svc().set(domain, feed_path, c.answer);
        for (auto& [path, answer] : c.hops) svc().set(domain, path, answer);
        auto r = check();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "the release manifest did not arrive within its deadline of 1 s");

        // The same manifest, now sent at once, must be offered: this shows that the failure above
        // was due to time alone and that an expired check does not hold up the next.
        svc().set(domain, feed_path, Response::content(offer, "application/json"));
        r = check();
        ASSERT_TRUE(r) << r.error();
        ASSERT_TRUE(*r);
        EXPECT_EQ((*r)->version, "0.4.2");
    }
}

TEST_F(UpdateFeed, AStalledDownloadEndsAndTheNextOneRuns) {
    // At least 1024 bytes a second, measured over 1000 ms. A byte every 50 ms makes 20 a second,
    // so the trickled package is refused although it never pauses for long; whole, its 5004 bytes
    // would take about 250 s.
    options_.download_stall = {1024, 1000ms};
    // The signature is a valid one, so the same Update serves both the stalled attempt and the one
    // after it, which has to succeed.
    platform::Update u{"0.4.2", "0.4.1", https_url(domain, "/dl/pkg"),
                       sign_package(signed_package, "timestamp:1"), "/x"};
    struct Case {
        const char* what;
        Response answer;
    } cases[] = {
        {"a package that trickles a byte every 50 ms",
         Response::content(signed_package, "application/octet-stream").trickling(50ms)},
        {"no answer at all", Response::hanging()},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        svc().set(domain, "/dl/pkg", c.answer);
        auto r = platform::download_package(options_, u);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "the download stalled: less than 1024 bytes a second over 1 s");

        // Only the answer changes between the two attempts; options_ keeps the short stall rule,
        // which a package sent at full speed must pass.
        svc().set(domain, "/dl/pkg", Response::content(signed_package, "application/octet-stream"));
        r = platform::download_package(options_, u);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, signed_package);
    }
}

}  // namespace
}  // namespace e2e
