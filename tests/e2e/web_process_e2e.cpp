// The app through the end of its web process, as the kernel's out-of-memory killer would end
// it: the main window goes back to the start page and hands over to where it was, the popup
// window's page (which shares that process) comes back with it, and a crash loop is paced by
// the start page.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/app_test.h"

namespace e2e {
namespace {

using nlohmann::json;

// The app's live web processes: its children that WebKit names so (the name cut to 15 bytes).
std::vector<pid_t> web_processes(pid_t app) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // "pid (name) state ppid ...": the name may hold anything, so read from its end.
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        pid_t ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        // A killed one stays a zombie until the app reaps it.
        if (ppid == app && state != 'Z' && name.starts_with("WebKitWebProces"))
            found.push_back(pid_t(std::stoi(entry.path().filename().string())));
    }
    return found;
}

class WebProcess : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        script_timeout_ = 15s;
    }

    // The web client's page in the app, newer than `after`, with its popup clicks recorded.
    Client web_client(uint64_t after) {
        Client c = wait_client(app(), web_client_in_main_window(), 30s, after);
        run(c,
            "window.__clicks = []; "
            "__PLENVAK_DESKTOP__.onPopupClick((tag) => __clicks.push(tag)); return null;");
        return c;
    }

    // Pushes a card, clicks it on screen and waits until the page hears of the click.
    void push_and_click(const Client& c, const std::string& tag) {
        ASSERT_EQ(run(c, "return await __PLENVAK_DESKTOP__.popup({tag: " + json(tag).dump() +
                             ", title: 'Ada', body: 'Still there?', color: '#ff0000', ttl: 30});"),
                  "shown");
        auto popup = find_shown_popup_window();
        ASSERT_TRUE(popup) << "the popup window was not shown";
        // The card's picture turns red once the page has drawn it.
        ASSERT_TRUE(X::wait_until(
            [&] {
                Image img = x().capture(popup->id);
                return img.width > 35 && img.height > 54 && img.at(35, 54) == Rgb{255, 0, 0};
            },
            10s))
            << "no card drawn in the popup window";
        Geometry g = x().geometry(popup->id);
        x().click(g.x + 180, g.y + 54);
        EXPECT_TRUE(
            X::wait_until([&] { return run(c, "return __clicks;") == json::array({tag}); }, 10s))
            << "the click did not reach the page";
        // The click brought the main window forward: hide it again, so that the next push is
        // not answered "front".
        if (auto main = find_shown_main_window(10s)) {
            x().close(main->id);
            EXPECT_TRUE(X::wait_until([&] { return !x().viewable(main->id); }, 10s));
        }
    }
};

TEST_F(WebProcess, ComesBackAfterEachEndOfItsWebProcessAndPacesACrashLoop) {
    uint64_t serial = svc().last_client_serial();
    start({.args = {"--minimized"}});
    Client c = web_client(serial);
    push_and_click(c, "before");
    const std::vector<pid_t> first = web_processes(app().pid());
    ASSERT_EQ(first.size(), 1u) << "the popup window shares the main window's web process";

    struct Round {
        const char* what;
        bool paced;  // the start page waits its retry time before it hands over
    } rounds[] = {{"the first end", false}, {"a second one", false}, {"a crash loop", true}};
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.what);
        const std::vector<pid_t> killed = web_processes(app().pid());
        ASSERT_FALSE(killed.empty());
        serial = svc().last_client_serial();
        for (pid_t pid : killed) ::kill(pid, SIGKILL);
        c = web_client(serial);
        EXPECT_EQ(run(c, "return (await __PLENVAK_DESKTOP__.info()).platform;"), "linux")
            << "the bridge does not answer";
        push_and_click(c, std::string("after ") + round.what);
        EXPECT_EQ(app().read_stderr().find(", paced") != std::string::npos, round.paced);
        EXPECT_EQ(web_processes(app().pid()).size(), 1u) << "the pages no longer share one";
    }
    EXPECT_TRUE(app().running());
}

}  // namespace
}  // namespace e2e
