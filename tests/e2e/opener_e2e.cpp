// The URL opener in the real stack: addresses that the main window sends outside reach the
// desktop's default handler, here a recording handler chosen in the app's own mimeapps.list.
#include <string>
#include <vector>

#include "fakes/url_recorder.h"
#include "harness/app_test.h"

namespace e2e {
namespace {

class Opener : public AppTest {
  protected:
    UrlRecorder recorder_{profile()};
};

TEST_F(Opener, LinksToOtherSitesReachTheDefaultHandlerAsSerialised) {
    Client c = open();
    const std::string foreign = https_url(foreign_host, "/a b?q=1#top", other_port);
    svc().eval(c, "location.href = " + nlohmann::json(foreign).dump() + "; return null;");
    auto opened = recorder_.wait_opened(1, 15s);
    ASSERT_EQ(opened.size(), 1u);
    // the parser's serialisation, not the text as written
    EXPECT_EQ(opened[0], https_url(foreign_host, "/a%20b?q=1#top", other_port));

    // the page that asked stays: nothing of the foreign site loaded in the window
    c = svc().wait_client(top_document(web_url("/")), 10s);
    EvalResult still = svc().eval(c, "return location.href;");
    ASSERT_TRUE(still.ok) << still.error;
    EXPECT_EQ(still.value, web_url("/"));
    EXPECT_TRUE(svc().requests(request_to(foreign_host, "/a%20b")).empty());

    svc().eval(c, "location.href = 'mailto:someone@example.com?subject=hi'; return null;");
    opened = recorder_.wait_opened(2, 15s);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], "mailto:someone@example.com?subject=hi");
}

}  // namespace
}  // namespace e2e
