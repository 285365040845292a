// What a hostile page can make the shell do, in the real engine: a call costs what its size
// allows and no more, frames of other sites launch nothing without a click, and only the
// service's own top page saves downloads, in the download folder under a safe name.
#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/url_recorder.h"
#include "harness/app_test.h"
#include "harness/page_calls.h"

namespace e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The shell's limit on one call's text, in bytes.
constexpr size_t max_call = size_t(8) << 20;
// Far below what an unbounded reading took (gigabytes), far above the shell's own size.
constexpr size_t memory_ceiling = size_t(1) << 30;

class Boundary : public AppTest {
  protected:
    // Calls near the size limit take a while to send and to read.
    Boundary() { script_timeout_ = 30s; }

    // The main window answers the window manager's pings, several in a row.
    void expect_responsive(X& x, XWindow w) {
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(x.ping(w, 10s)) << "ping " << i;
    }

    size_t peak() { return peak_resident_bytes(app().pid()); }

    // A page of the web client that holds a frame of another origin: the service's own host on
    // another port, whose page runs the driver.
    std::pair<Client, Client> framed(const std::string& frame_path, const std::string& style = "") {
        const std::string inner = https_url(domain, frame_path, other_port);
        svc().set(domain, frame_path,
                  Response::page("<!doctype html><title>inner</title>"
                                 "<script src=\"/__drv/driver.js\"></script>"));
        svc().set(web_host, "/framed",
                  Response::page("<!doctype html><title>framed</title>"
                                 "<script src=\"/__drv/driver.js\"></script><iframe style=\"" +
                                 style + "\" src=\"" + inner + "\"></iframe>"));
        Client first = open();
        run(first, "setTimeout(() => { location.href = '/framed'; }, 50); return null;");
        Client top = svc().wait_client(top_document(web_url("/framed")), 15s, first.serial);
        Client frame = svc().wait_client(frame_document(inner), 15s);
        return {top, frame};
    }

    UrlRecorder recorder_{profile()};
};

// A call as the page API's relay takes it, `text_js` giving the call's JSON text: "ok" when it
// was answered, else the error it was refused with.
std::string send_script(uint64_t id, const std::string& text_js) {
    return "const reply = JSON.parse(await (async () => {\n" + call_text_script(id, text_js) +
           "\n})());\nreturn reply.ok ? 'ok' : reply.error;";
}

// A desktop_info call whose text is exactly `size` bytes, padded in an argument it ignores.
std::string padded_call(uint64_t id, size_t size) {
    const std::string head =
        R"({"id":)" + std::to_string(id) + R"(,"cmd":"desktop_info","args":{"pad":")";
    const size_t pad = size - head.size() - 3;
    return json(head).dump() + " + 'x'.repeat(" + std::to_string(pad) + ") + '\"}}'";
}

// A call of 20 million zeros as raw bytes, one JSON number each, and its size.
std::string zeros_head(uint64_t id) {
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":"desktop_info","raw":[)";
}
std::string zeros(uint64_t id) {
    return json(zeros_head(id)).dump() + " + '0,'.repeat(20000000) + '0]}'";
}
size_t zeros_size(uint64_t id) {
    return zeros_head(id).size() + 40000000 + 3;
}

std::string too_large(size_t size) {
    return "command call of " + std::to_string(size) + " bytes is larger than the limit of " +
           std::to_string(max_call) + " bytes";
}

TEST_F(Boundary, CallsAreBoundedBySizeAndByGrant) {
    Client c = open();
    X x;
    WindowInfo w = x.wait_window("Plenvak");

    // The limit holds to the byte, whichever way the call comes.
    EXPECT_EQ(run(c, send_script(900001, padded_call(900001, max_call))), "ok");
    EXPECT_EQ(run(c, send_script(900002, padded_call(900002, max_call + 1))),
              too_large(max_call + 1));
    // Raw bytes travel as base64: six million bytes fit, seven MiB do not.
    EXPECT_EQ(run(c,
                  "await __SHELL__.core.invoke('desktop_info', new Uint8Array(6000000)); "
                  "return 'ok';"),
              "ok");
    json big = run(c,
                   "try { await __SHELL__.core.invoke('desktop_info', new Uint8Array(7 << 20)); "
                   "return 'ok'; } catch (e) { return String(e); }");
    ASSERT_TRUE(big.is_string());
    EXPECT_TRUE(big.get<std::string>().starts_with("command call of ")) << big;
    // One JSON number a byte is no way to send bytes any more.
    EXPECT_EQ(run(c, send_script(900003, R"('{"id":900003,"cmd":"desktop_info","raw":[1,2]}')")),
              "invalid command call: raw bytes are not base64");
    // Tiny values in great number cost a hundred bytes each once read: refused.
    EXPECT_EQ(run(c, send_script(900004, R"('{"id":900004,"cmd":"desktop_info","args":{"v":[' + )"
                                         R"('0,'.repeat(100000) + '0]}}')")),
              "invalid command call: too many values");

    // The attack as it was: 20 million zeros, one JSON value each.
    EXPECT_EQ(run(c, send_script(900005, zeros(900005)), 60s), too_large(zeros_size(900005)));
    expect_responsive(x, w.id);

    const std::string foreign_page = https_url(web_host, "/", other_port);
    run(c,
        "setTimeout(() => { location.href = " + json(foreign_page).dump() + "; }, 50); return 1;");
    Client stranger = svc().wait_client(top_document(foreign_page), 15s, c.serial);
    // Refused by the check before the text is read, however large it is within the limit.
    EXPECT_EQ(run(stranger, send_script(900006, padded_call(900006, max_call))),
              "Command desktop_info not allowed by ACL");
    EXPECT_EQ(run(stranger, send_script(900007, zeros(900007)), 60s),
              too_large(zeros_size(900007)));
    expect_responsive(x, w.id);
    EXPECT_LT(peak(), memory_ceiling);
}

TEST_F(Boundary, AFloodOfCallsIsAnsweredInOrder) {
    Client c = open();
    X x;
    WindowInfo w = x.wait_window("Plenvak");
    json got = run(c, R"(
        const order = [];
        const calls = [];
        for (let i = 0; i < 30000; ++i)
            calls.push(__SHELL__.core.invoke('desktop_info').then(() => order.push(i)));
        await Promise.all(calls);
        let inOrder = true;
        for (let i = 0; i < order.length; ++i) if (order[i] !== i) inOrder = false;
        return [order.length, inOrder];
    )",
                   120s);
    EXPECT_EQ(got, json::array({30000, true}));
    expect_responsive(x, w.id);
    EXPECT_LT(peak(), memory_ceiling);
}

// --- launches from frames -------------------------------------------------------------------

// Every address opened once a sentinel, opened by the web client's own top page, has come: what
// the window was asked to do before has been decided by then.
std::vector<std::string> opened_before_sentinel(UrlRecorder& recorder, Service& svc,
                                                const Client& top) {
    const std::string sentinel = https_url(foreign_host, "/sentinel", other_port);
    EvalResult r = svc.eval(top, "window.open(" + json(sentinel).dump() + "); return null;");
    EXPECT_TRUE(r.ok) << r.error;
    std::vector<std::string> opened;
    EXPECT_TRUE(X::wait_until(
        [&] {
            opened = recorder.opened();
            return std::find(opened.begin(), opened.end(), sentinel) != opened.end();
        },
        15s))
        << "the sentinel was not opened";
    std::erase(opened, sentinel);
    return opened;
}

TEST_F(Boundary, AFrameOfAnotherOriginLaunchesNothingWithoutAClick) {
    auto [top, frame] = framed("/hostile");
    EvalResult r = svc().eval(frame, R"(
        for (let i = 0; i < 30; i++) window.open('https://)" +
                                         std::string(foreign_host) +
                                         R"(/tab' + i);
        window.open('mailto:victim@example.com?subject=hi&body=text');
        for (let i = 0; i < 10; i++) {
            const f = document.createElement('iframe');
            f.style.display = 'none';
            f.src = 'https://)" + std::string(foreign_host) +
                                         R"(/hidden' + i;
            document.body.append(f);
        }
        return null;
    )");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(opened_before_sentinel(recorder_, svc(), top), std::vector<std::string>{});
}

TEST_F(Boundary, AClickedLinkInAFrameOpensOnce) {
    auto [top, frame] =
        framed("/clicked", "position:fixed;left:0;top:0;width:400px;height:300px;border:0");
    const std::string target = https_url(foreign_host, "/from-frame", other_port);
    EvalResult r =
        svc().eval(frame, "const a = document.createElement('a'); a.href = " + json(target).dump() +
                              "; a.textContent = 'go'; a.style = "
                              "'position:fixed;left:0;top:0;width:200px;height:100px;"
                              "display:block'; document.body.append(a); return null;");
    ASSERT_TRUE(r.ok) << r.error;
    X x;
    WindowInfo w = x.wait_window("Plenvak");
    x.activate(w.id);
    Geometry g = x.geometry(w.id);
    x.click(g.x + 50, g.y + 50);
    recorder_.wait_opened(1, 15s);
    EXPECT_EQ(opened_before_sentinel(recorder_, svc(), top), std::vector<std::string>{target});
}

TEST_F(Boundary, LaunchesFromTheTopPageKeepToABudget) {
    Client c = open();
    EvalResult r = svc().eval(c, "for (let i = 0; i < 30; i++) window.open('https://" +
                                     std::string(foreign_host) + "/burst' + i); return null;");
    ASSERT_TRUE(r.ok) << r.error;
    auto burst = recorder_.wait_opened(30, 3s);
    // A burst of five, and at most one more for every second the loop and the wait took.
    EXPECT_GE(burst.size(), 5u);
    EXPECT_LE(burst.size(), 9u);
    for (const auto& url : burst)
        EXPECT_TRUE(url.starts_with("https://" + std::string(foreign_host) + "/burst")) << url;
}

// --- downloads ------------------------------------------------------------------------------

class Downloads : public Boundary {
  protected:
    fs::path folder() const { return profile().home / "Downloads"; }

    // Every file under the profile whose name holds `word`, outside the engine's own folders.
    std::vector<fs::path> files_named(const std::string& word) const {
        std::vector<fs::path> found;
        for (auto& e : fs::recursive_directory_iterator(profile().root))
            if (e.is_regular_file() && e.path().filename().string().find(word) != std::string::npos)
                found.push_back(e.path());
        std::sort(found.begin(), found.end());
        return found;
    }

    // An attachment of the service under this path, with the name it suggests.
    void attachment(const std::string& path, const std::string& suggested,
                    const std::string& body) {
        svc().set("*", path,
                  Response::content(body, "application/octet-stream")
                      .header("Content-Disposition", "attachment; filename=\"" + suggested + "\""));
    }

    // A link with the download attribute, clicked once the script has answered: the name is
    // the one the response suggests.
    void start_download(const Client& c, const std::string& href) {
        EvalResult r =
            svc().eval(c, "const a = document.createElement('a'); a.href = " + json(href).dump() +
                              "; a.download = ''; document.body.append(a); "
                              "setTimeout(() => a.click(), 50); return null;");
        ASSERT_TRUE(r.ok) << r.error;
    }

    bool landed(const fs::path& file, const std::string& body) {
        return X::wait_until(
            [&] {
                std::error_code ec;
                return fs::file_size(file, ec) == body.size() && !ec;
            },
            15s);
    }
};

TEST_F(Downloads, TheWebClientSavesUnderASafeNameThatNeverReplacesAFile) {
    attachment("/files/report", "../.report.txt", "first");
    Client c = open();
    start_download(c, "/files/report");
    ASSERT_TRUE(landed(folder() / "report.txt", "first"));
    attachment("/files/report", "../.report.txt", "second!");
    start_download(c, "/files/report");
    ASSERT_TRUE(landed(folder() / "report (1).txt", "second!"));
    // The web client's own blobs are its own too.
    run(c,
        "const a = document.createElement('a'); a.href = URL.createObjectURL(new Blob(['blob'])); "
        "a.download = 'notes.txt'; document.body.append(a); a.click(); return null;");
    ASSERT_TRUE(landed(folder() / "notes.txt", "blob"));
    EXPECT_EQ(files_named("report"),
              (std::vector<fs::path>{folder() / "report (1).txt", folder() / "report.txt"}));
}

TEST_F(Downloads, NothingElseLeavesAFile) {
    attachment("/files/framed", "framed.txt", "framed");
    attachment("/files/sentinel", "sentinel.txt", "sentinel");
    auto [top, frame] = framed("/downloading");
    // From a frame of another origin: a blob, its own attachment, and one of the web client,
    // which the frame navigates to (and which stops its loads, so it comes last).
    EvalResult r =
        svc().eval(frame,
                   "const a = document.createElement('a'); a.href = "
                   "URL.createObjectURL(new Blob(['framed'])); a.download = "
                   "'framed-blob.txt'; document.body.append(a); a.click(); return null;");
    ASSERT_TRUE(r.ok) << r.error;
    start_download(frame, "/files/framed");
    start_download(frame, web_url("/files/framed"));
    std::this_thread::sleep_for(500ms);
    start_download(top, "/files/sentinel");
    ASSERT_TRUE(landed(folder() / "sentinel.txt", "sentinel"));

    // From a data page and a blob page in the main window itself.
    const std::string clicker =
        "<a id=a href='" + web_url("/files/framed") + "' download>x</a><script>a.click()</script>";
    run(top, "const url = URL.createObjectURL(new Blob([" + json(clicker).dump() +
                 "], {type: 'text/html'})); setTimeout(() => { location.href = url; }, 50); "
                 "return null;");
    std::this_thread::sleep_for(2s);
    app().kill();
    start();
    Client again = wait_page();
    run(again, "setTimeout(() => { location.href = 'data:text/html,' + encodeURIComponent(" +
                   json(clicker).dump() + "); }, 50); return null;");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(files_named("framed"), std::vector<fs::path>{});
}

}  // namespace
}  // namespace e2e
