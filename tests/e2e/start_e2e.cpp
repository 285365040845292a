// Start-up: the main window shows the local start page, which hands over to the web client
// as soon as the service answers.
#include "harness/app_test.h"

namespace e2e {
namespace {

class Start : public AppTest {};

TEST_F(Start, ShowsTheStartPageThenTheWebClient) {
    // While the probe hangs, the start page stays.
    svc().set(web_host, "/favicon.ico", Response::hanging());
    start();
    X x;
    WindowInfo window = x.wait_window("Plenvak", 20s);
    EXPECT_TRUE(X::wait_until([&] { return x.viewable(window.id); }, 10s));

    auto probe = svc().wait_request(request_to(web_host, "/favicon.ico"), 20s);
    ASSERT_TRUE(probe) << "the start page never probed the service";
    EXPECT_EQ(probe->query.rfind("_=", 0), 0u) << probe->query;
    EXPECT_FALSE(svc().find_client(top_document(web_url("/")), 1s));

    // The probe is given up after 6 s; the next one, 3 s later, is answered.
    svc().clear(web_host, "/favicon.ico");
    Client client = wait_page(top_document(web_url("/")), 20s);
    EXPECT_EQ(svc().eval(client, "return location.href").value, web_url("/"));
    EXPECT_EQ(x.title(window.id), "Plenvak");
}

TEST_F(Start, WaitsForTheServiceToComeBack) {
    svc().stop();
    start();
    X x;
    x.wait_window("Plenvak", 20s);
    std::this_thread::sleep_for(4s);
    EXPECT_TRUE(app().running());
    svc().start();
    wait_page(top_document(web_url("/")), 20s);
}

TEST_F(Start, MinimizedKeepsTheWindowHidden) {
    start({.args = {"--minimized"}});
    // The page loads and hands over all the same.
    wait_page(top_document(web_url("/")), 20s);
    X x;
    // A window that was never shown may not even exist on the display: none may be viewable.
    EXPECT_FALSE(
        x.find_window([](const WindowInfo& w) { return w.title == "Plenvak" && w.viewable; }, 2s));
}

TEST_F(Start, FailedProbesAreCountedAndRetried) {
    // The test host shows the real start page with the page driver in it.
    svc().set(web_host, "/favicon.ico", Response::hanging());
    const std::string next = web_url("/#join/AbC123");
    Client page = open_host({{"main", "shell://localhost/index.html?next=" +
                                          std::string("https%3A%2F%2Fapp.plenvak.localhost%3A") +
                                          std::to_string(port) + "%2F%23join%2FAbC123"}},
                            window_document("main"));
    auto state = [&] {
        return svc()
            .eval(page,
                  "return [document.getElementById('m').textContent,"
                  " document.getElementById('s').textContent,"
                  " document.getElementById('r').style.display,"
                  " document.getElementById('r').offsetParent !== null]")
            .value;
    };
    EXPECT_EQ(state()[0], "Connecting...");
    EXPECT_EQ(state()[3], false);  // the button is not shown yet

    ASSERT_TRUE(X::wait_until([&] { return state()[0] == "Reconnecting..."; }, 10s));
    auto after_one = state();
    EXPECT_EQ(after_one[1], "Can't reach Plenvak. Waiting for your connection (try 1).");
    EXPECT_EQ(after_one[2], "inline-block");
    EXPECT_EQ(after_one[3], true);
    ASSERT_TRUE(X::wait_until(
        [&] { return state()[1].get<std::string>().find("(try 2).") != std::string::npos; }, 15s));

    // Back: the page hands over to exactly its `next`, fragment included.
    svc().clear(web_host, "/favicon.ico");
    const uint64_t before = svc().last_client_serial();
    svc().eval(page, "document.getElementById('r').click(); return 0");
    Client client = wait_client(app(), window_document("main"), 20s, before);
    EXPECT_EQ(client.href, next);
}

TEST_F(Start, NextOutsideTheServiceFallsBackToTheWebClient) {
    struct Case {
        std::string next;  // already encoded
        std::string expected;
    };
    const std::string p = std::to_string(port);
    const Case cases[] = {
        {"", web_url("/")},
        {"https%3A%2F%2Fother.plenvak.localhost%3A" + p + "%2Fpage",
         https_url(other_host, "/page")},
        {"http%3A%2F%2Fapp.plenvak.localhost%3A" + p + "%2F", web_url("/")},
        {"https%3A%2F%2Fforeign.localhost%3A" + p + "%2F", web_url("/")},
        {"https%3A%2F%2Fevilplenvak.localhost%3A" + p + "%2F", web_url("/")},
        {"not%20a%20url", web_url("/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        new_profile();
        start_host({{"main", "shell://localhost/index.html" +
                                 (c.next.empty() ? std::string() : "?next=" + c.next)}});
        // The start page itself runs the driver too; the hand-over is the document after it.
        Client client =
            wait_page([](const Client& d) { return d.top && d.href.rfind("shell:", 0) != 0; });
        EXPECT_EQ(client.href, c.expected);
    }
}

}  // namespace
}  // namespace e2e
