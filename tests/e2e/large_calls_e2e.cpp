// The web client sends many of the largest calls at once: every one is answered, in the order
// made, with what reading it gave; a small call made meanwhile is answered; the window answers
// the window manager's pings all the while.
#include <string>

#include "harness/app_test.h"
#include "harness/page_calls.h"

namespace e2e {
namespace {

using nlohmann::json;

// The shell's limit on one call's text, in bytes.
constexpr size_t max_call = size_t(8) << 20;
constexpr int flood_calls = 24;
constexpr uint64_t first_id = 810000;

// Starts the flood and returns at once; window.__flood collects the answers as they come
// (id, and "ok" or the error) and window.__floodDone settles when all have come. Every fourth
// call is a small one between the large ones, and every fourth a large one whose raw bytes are
// not base64, refused only once its text has been read.
std::string start_flood() {
    return "const n = " + std::to_string(flood_calls) + ", first = " + std::to_string(first_id) +
           ", size = " + std::to_string(max_call) + R"(;
const pad = 'x'.repeat(size - 64);
const text = (id) => {
    const head = '{"id":' + id + ',"cmd":"desktop_info",';
    switch ((id - first) % 4) {
    case 1: return head + '"args":{}}';
    case 3: return head + '"raw":"' + pad + '!"}';
    default: return head + '"args":{"pad":"' + pad + '"}}';
    }
};
const answers = [];
window.__flood = answers;
window.__floodDone = new Promise((resolve) => {
    const on = (e) => {
        const r = JSON.parse(e.detail);
        if (r.id < first || r.id >= first + n) return;
        answers.push([r.id, r.ok ? 'ok' : r.error]);
        if (answers.length === n) {
            removeEventListener('__shell:reply', on);
            resolve();
        }
    };
    addEventListener('__shell:reply', on);
});
for (let i = 0; i < n; ++i)
    dispatchEvent(new CustomEvent('__shell:invoke', {detail: text(first + i)}));
return null;)";
}

class LargeCalls : public AppTest {};

TEST_F(LargeCalls, AFloodOfTheLargestCallsIsAnsweredInFullAndInOrder) {
    Client c = open();
    WindowInfo w = x().wait_window(main_window_title);

    EvalResult started = svc().eval(c, start_flood(), 60s);
    ASSERT_TRUE(started.ok) << started.error;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(x().ping(w.id, 10s)) << "ping " << i;

    // Made while the flood is on its way: it waits its turn behind the calls made before it.
    EvalResult small = svc().eval(c, raw_call_script(first_id + 1000, "desktop_info", "{}"), 120s);
    ASSERT_TRUE(small.ok) << small.error;
    EXPECT_TRUE(json::parse(small.value.get<std::string>()).value("ok", false)) << small.value;

    EvalResult all = svc().eval(c, "await window.__floodDone; return window.__flood;", 120s);
    ASSERT_TRUE(all.ok) << all.error;
    json expected = json::array();
    for (uint64_t id = first_id; id < first_id + flood_calls; ++id)
        expected.push_back({id, (id - first_id) % 4 == 3
                                    ? "invalid command call: raw bytes are not base64"
                                    : "ok"});
    EXPECT_EQ(all.value, expected);
    EXPECT_TRUE(x().ping(w.id, 10s));
}

}  // namespace
}  // namespace e2e
