// The embedded pages through real requests of the local scheme.
#include "harness/app_test.h"

namespace e2e {
namespace {

class Assets : public AppTest {};

TEST_F(Assets, EveryLocalAddressIsAnswered) {
    Client page =
        open_host({{"toasts", "shell://localhost/toast.html"}}, window_document("toasts"));
    EvalResult r = svc().eval(page, R"JS(
        async function get(path) {
            const res = await fetch(path);
            return {status: res.status, type: res.headers.get('content-type'),
                    csp: res.headers.get('content-security-policy'), body: await res.text()};
        }
        const out = {};
        for (const p of ['/index.html?next=https%3A%2F%2Fx%2F#frag', '/index.html', '/',
                         'shell://localhost', '/toast.html', '/toast', '/toast/',
                         '/mark.svg', '/favicon.ico', '/%74oast.html', '/index'])
            out[p] = await get(p);
        return out;
    )JS");
    ASSERT_TRUE(r.ok) << r.error;
    const auto& out = r.value;
    const std::string index = out["/index.html"]["body"];
    const std::string toast = out["/toast.html"]["body"];
    EXPECT_NE(index.find("Try now"), std::string::npos);
    // The body comparisons below rest on this: were the two pages equal, a toast address answered
    // with the start page would pass unnoticed.
    EXPECT_NE(index, toast);
    for (auto& [path, res] : out.items()) {
        SCOPED_TRACE(path);
        EXPECT_EQ(res["status"], 200);
        // Headers.get gives null for a header that is absent, so this asserts that no policy
        // header is sent.
        EXPECT_TRUE(res["csp"].is_null());
    }
    // The query and fragment make no difference, and /favicon.ico gets the start page as HTML with
    // status 200, not an error.
    for (const char* p : {"/index.html?next=https%3A%2F%2Fx%2F#frag", "/", "shell://localhost",
                          "/favicon.ico", "/index"}) {
        EXPECT_EQ(out[p]["body"], index) << p;
        EXPECT_EQ(out[p]["type"], "text/html") << p;
    }
    // The name works without its extension and with a trailing slash. %74 is an escaped "t", so
    // the path has to be decoded before it is looked up.
    for (const char* p : {"/toast", "/toast/", "/%74oast.html"})
        EXPECT_EQ(out[p]["body"], toast) << p;
    EXPECT_EQ(out["/mark.svg"]["type"], "image/svg+xml");
    EXPECT_NE(out["/mark.svg"]["body"].get<std::string>().find("<svg"), std::string::npos);
    // The start page is served with the service's addresses written in.
    EXPECT_NE(index.find(web_url("/")), std::string::npos);
    EXPECT_EQ(index.find("@WEB_URL@"), std::string::npos);
}

TEST_F(Assets, AnotherHostOfTheSchemeGetsTheStartPage) {
    // Set before the page opens, so that a request made during loading already meets this
    // response.
    svc().set(web_host, "/favicon.ico", Response::hanging());
    Client page = open_host({{"main", "shell://elsewhere/some/page"}}, window_document("main"));
    // The double negation turns the element into a boolean, which can be returned as JSON. The
    // address is returned too, to show that the start page is served in place, without a redirect
    // to localhost.
    EvalResult r =
        svc().eval(page, "return [document.title, !!document.getElementById('r'), location.href]");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value,
              nlohmann::json::parse(R"(["Plenvak", true, "shell://elsewhere/some/page"])"));
}

}  // namespace
}  // namespace e2e
