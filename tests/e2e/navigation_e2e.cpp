// The main window keeps to the service's pages: whatever a page of another site would load in
// it goes to the desktop's default handler instead, and it never opens a window of its own.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fakes/url_recorder.h"
#include "harness/app_test.h"

namespace e2e {
namespace {

using nlohmann::json;

// The top page's own window.open of another site: it carries the page's address, so the
// window opens it outside even while frames of other origins are in the page.
const std::string sentinel_prefix = https_url(foreign_host, "/sentinel-", other_port);

class Navigation : public AppTest {
  protected:
    // Marks the document, so that a later look can tell it is still the one shown.
    void mark(const Client& c) { run(c, "window.__e2eMark = 'kept'; return null;"); }

    // The marked document still shows, at the same address.
    void expect_kept(const Client& c) {
        EvalResult r = svc().eval(c, "return [window.__e2eMark, location.href];");
        ASSERT_TRUE(r.ok) << "the document is gone: " << r.error;
        EXPECT_EQ(r.value, json::array({"kept", c.href}));
    }

    // A link in the page, clicked, that must leave the page where it is.
    void click_link(const Client& c, const std::string& href, const std::string& target = "") {
        run(c, "const a = document.createElement('a'); a.href = " + json(href).dump() +
                   "; a.target = " + json(target).dump() +
                   "; a.textContent = 'link'; document.body.append(a); a.click(); return null;");
    }

    // Waits until the document answers scripts again.
    void settle(const Client& c) {
        for (int attempt = 0; attempt < 5; ++attempt)
            if (svc().eval(c, "return true;", 2s).ok) return;
        ADD_FAILURE() << "the document does not answer any more";
    }

    // Starts a script that takes the document away. A document that navigates may drop the
    // answer to the script that sent it off, so the script runs after the answer is on its
    // way, and its answer is not waited for long.
    void start_script(const Client& c, const std::string& script) {
        svc().eval(c, "setTimeout(() => { " + script + " }, 100); return null;", 3s);
    }

    // Every address opened, sorted, once `expected` of them have come and after them a
    // sentinel that the page asks for last: what the window was asked to do before has been
    // decided by then, so an address it should not have opened shows up here as well.
    std::vector<std::string> opened_in_the_end(const Client& c, size_t expected) {
        recorder_.wait_opened(expected, 15s);
        const std::string sentinel = sentinel_prefix + std::to_string(++sentinels_);
        run(c, "window.open(" + json(sentinel).dump() + "); return null;");
        std::vector<std::string> opened;
        bool sentinel_seen = X::wait_until(
            [&] {
                opened = recorder_.opened();
                return std::find(opened.begin(), opened.end(), sentinel) != opened.end();
            },
            15s);
        EXPECT_TRUE(sentinel_seen) << "the sentinel was not opened";
        std::erase_if(opened, [](const std::string& u) { return u.starts_with(sentinel_prefix); });
        std::sort(opened.begin(), opened.end());
        return opened;
    }

    UrlRecorder recorder_{profile()};
    int sentinels_ = 0;
};

TEST_F(Navigation, LinkToAnotherSiteOpensOutside) {
    Client c = open();
    mark(c);
    const std::string foreign = https_url(foreign_host, "/clicked", other_port);
    click_link(c, foreign);
    EXPECT_EQ(opened_in_the_end(c, 1), std::vector<std::string>{foreign});
    expect_kept(c);
    EXPECT_TRUE(svc().requests(request_to(foreign_host, "/clicked")).empty());
}

TEST_F(Navigation, FrameOfAnotherSiteOpensOutside) {
    Client c = open();
    mark(c);
    const std::string foreign = https_url(foreign_host, "/framed", other_port);
    run(c, "const f = document.createElement('iframe'); f.src = " + json(foreign).dump() +
               "; document.body.append(f); return null;");
    EXPECT_EQ(opened_in_the_end(c, 1), std::vector<std::string>{foreign});
    expect_kept(c);
    EXPECT_TRUE(svc().requests(request_to(foreign_host, "/framed")).empty());
}

TEST_F(Navigation, FrameOfTheServiceLoadsInThePage) {
    Client c = open();
    const std::string own = https_url(domain, "/inner");
    run(c, "const f = document.createElement('iframe'); f.src = " + json(own).dump() +
               "; document.body.append(f); return null;");
    Client inner = wait_page(frame_document(own), 15s);
    EXPECT_FALSE(inner.top);
    EXPECT_EQ(opened_in_the_end(c, 0), std::vector<std::string>{});
}

TEST_F(Navigation, RedirectToAnotherSiteOpensTheTargetOutside) {
    const std::string foreign = https_url(foreign_host, "/redirected", other_port);
    svc().set(web_host, "/away", Response::redirect(foreign));
    Client c = open();
    mark(c);
    start_script(c, "location.href = '/away';");
    EXPECT_TRUE(svc().wait_request(request_to(web_host, "/away"), 15s));
    // Refusing the redirect stops every load of the page, the page driver's pending poll
    // too, and the script that poll carried is lost.
    settle(c);
    EXPECT_EQ(opened_in_the_end(c, 1), std::vector<std::string>{foreign});
    expect_kept(c);
    EXPECT_TRUE(svc().requests(request_to(foreign_host, "/redirected")).empty());
}

TEST_F(Navigation, MailtoOpensOutsideWhileFileAndFtpDoNothing) {
    Client c = open();
    mark(c);
    const std::string mail = "mailto:someone@example.com?subject=hi";
    click_link(c, mail);
    for (const char* target : {"", "_blank"}) {
        click_link(c, "file:///etc/hostname", target);
        click_link(c, "ftp://" + std::string(foreign_host) + "/pub/file", target);
    }
    EXPECT_EQ(opened_in_the_end(c, 1), std::vector<std::string>{mail});
    expect_kept(c);
}

TEST_F(Navigation, WindowOpenOfAnotherSiteOpensOutside) {
    Client c = open();
    mark(c);
    const std::string foreign = https_url(foreign_host, "/popup", other_port);
    EvalResult r = svc().eval(c, "return window.open(" + json(foreign).dump() + ") === null;");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, true) << "no window is created";
    run(c, "window.open('mailto:popup@example.com'); return null;");
    EXPECT_EQ(opened_in_the_end(c, 2),
              (std::vector<std::string>{foreign, "mailto:popup@example.com"}));
    expect_kept(c);
    EXPECT_TRUE(svc().requests(request_to(foreign_host, "/popup")).empty());
}

TEST_F(Navigation, WindowOpenOfAboutBlankDoesNothing) {
    Client c = open();
    mark(c);
    EvalResult r = svc().eval(c, "return window.open('about:blank') === null;");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, true) << "no window is created";
    EXPECT_EQ(opened_in_the_end(c, 0), std::vector<std::string>{});
    expect_kept(c);
}

TEST_F(Navigation, WindowOpenOfAServicePageReplacesTheMainPage) {
    Client c = open();
    const std::string own = https_url(domain, "/opened?by=window.open");
    start_script(c, "window.open(" + json(own).dump() + ");");
    Client replaced = wait_client(app(), top_document(own), 15s, c.serial);
    EXPECT_EQ(opened_in_the_end(replaced, 0), std::vector<std::string>{});
}

TEST_F(Navigation, BlankTargetLinksGoWhereWindowOpenGoes) {
    Client c = open();
    mark(c);
    const std::string foreign = https_url(foreign_host, "/blank-target", other_port);
    click_link(c, foreign, "_blank");
    click_link(c, "mailto:blank@example.com", "_blank");
    EXPECT_EQ(opened_in_the_end(c, 2),
              (std::vector<std::string>{foreign, "mailto:blank@example.com"}));
    expect_kept(c);

    const std::string own = web_url("/blank-target");
    start_script(c, "const a = document.createElement('a'); a.href = " + json(own).dump() +
                        "; a.target = '_blank'; document.body.append(a); a.click();");
    Client replaced = wait_client(app(), top_document(own), 15s, c.serial);
    // Nothing more than before was opened outside.
    EXPECT_EQ(opened_in_the_end(replaced, 2),
              (std::vector<std::string>{foreign, "mailto:blank@example.com"}));
}

TEST_F(Navigation, ServicePagesAndLocalPagesStayInTheWindow) {
    Client c = open();
    const std::string own = https_url(domain, "/elsewhere");
    start_script(c, "location.href = " + json(own).dump() + ";");
    Client moved = wait_client(app(), top_document(own), 15s, c.serial);
    // The local pages' http form counts as local too.
    const std::string local = http_url(shell_http_host, "/index.html");
    start_script(moved, "location.href = " + json(local).dump() + ";");
    Client shown = wait_client(app(), top_document(local), 15s, moved.serial);
    EXPECT_EQ(opened_in_the_end(shown, 0), std::vector<std::string>{});
}

TEST_F(Navigation, JoinLinkAtStartOpensTheCall) {
    Client c = open({.args = {"plenvak://join/AbC123"}, .page = web_url("/#join/AbC123")});
    EXPECT_EQ(c.href, web_url("/#join/AbC123"));
}

TEST_F(Navigation, StartWithoutAUsableJoinLinkOpensTheWebClient) {
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"plenvak://join/ab-c"}},
        {{"plenvak://settings"}},
        {{"https://" + std::string(foreign_host) + "/join/AbC"}},
        // Only a link that comes alone counts.
        {{"--minimized", "plenvak://join/AbC123"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        Client page = open({.args = c.args});
        EXPECT_EQ(page.href, web_url("/"));
        app().kill();
    }
}

}  // namespace
}  // namespace e2e
