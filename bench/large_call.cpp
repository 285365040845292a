// What reading the largest command calls costs the GUI thread: each call is read inside a GTK
// main loop whose timer ticks every millisecond, the way the message handler reads it, and
// the longest gap between ticks is how long the window could not answer anything.
// Built with the end-to-end harness, it then floods the real shell: its web client sends N
// calls of the largest size at once, and the window manager's ping (answered by the UI
// process's main loop) and the UI process's memory say what the flood costs.
//   large_call [--flood N,N,...]      (default 16,64,256; --flood 0 skips the flood)
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/webview/call_text.h"

#ifdef LARGE_CALL_FLOOD
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness/desktop.h"
#include "harness/x11.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Shape {
    const char* name;
    std::string text;
};

std::string head(const char* rest) {
    return std::string(R"({"id":1,"cmd":"desktop_info",)") + rest;
}

// The largest calls the limits allow, each in the shape that costs the most to read.
std::vector<Shape> shapes() {
    const size_t limit = platform::max_call_size;
    std::vector<Shape> out;
    std::string text = head(R"("args":{"text":")");
    text += std::string(limit - text.size() - 3, 'x') + "\"}}";
    out.push_back({"one string argument at the limit", std::move(text)});

    text = head(R"("raw":")");
    size_t digits = (limit - text.size() - 2) / 4 * 4;
    text += std::string(digits, 'A') + "\"}";
    out.push_back({"raw bytes at the limit (base64)", std::move(text)});

    text = head(R"("args":{"v":[)");
    for (size_t i = 0; i + 2 < platform::max_call_values; ++i) text += i ? ",0" : "0";
    text += "]}}";
    out.push_back({"the most values an argument may hold", std::move(text)});

    text = head(R"("args":{"v":[)");
    while (text.size() + 8 < limit) text += "0,";
    text += "0]}}";
    out.push_back({"small values up to the limit (refused)", std::move(text)});
    return out;
}

struct Run {
    double longest_gap_ms = 0;
    double read_ms = 0;
    bool accepted = false;
};

struct Loop {
    GMainLoop* loop;
    Clock::time_point last;
    double longest = 0;
    const std::string* text;
    Run run;
    int ticks = 0;
};

gboolean tick(gpointer data) {
    auto& l = *static_cast<Loop*>(data);
    auto now = Clock::now();
    l.longest =
        std::max(l.longest, std::chrono::duration<double, std::milli>(now - l.last).count());
    l.last = now;
    if (++l.ticks == 20) {
        // What the message handler does with a call that passed the check: copy its text out
        // of the engine's string and read it.
        auto start = Clock::now();
        std::string copy = *l.text;
        auto call = platform::read_call(copy);
        l.run.accepted = call.ok();
        l.run.read_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    if (l.ticks == 40) g_main_loop_quit(l.loop);
    return G_SOURCE_CONTINUE;
}

Run measure(const std::string& text) {
    Loop l{g_main_loop_new(nullptr, FALSE), Clock::now(), 0, &text, {}, 0};
    guint source = g_timeout_add(1, tick, &l);
    g_main_loop_run(l.loop);
    g_source_remove(source);
    g_main_loop_unref(l.loop);
    l.run.longest_gap_ms = l.longest;
    return l.run;
}

#ifdef LARGE_CALL_FLOOD

using Ms = std::chrono::duration<double, std::milli>;

// Sends `n` desktop_info calls of the largest size at once, as raw call texts through the
// relay, and waits for every answer: how many came, whether they came in the order sent.
std::string flood_script(int n) {
    return "const n = " + std::to_string(n) +
           ", size = " + std::to_string(platform::max_call_size) +
           R"(, first = 700000;
const head = (id) => '{"id":' + id + ',"cmd":"desktop_info","args":{"pad":"';
const pad = 'x'.repeat(size - head(first).length - 3);
const answered = [];
await new Promise((resolve) => {
    const on = (e) => {
        const r = JSON.parse(e.detail);
        if (r.id < first || r.id >= first + n) return;
        answered.push(r.ok ? r.id : -r.id);
        if (answered.length === n) {
            removeEventListener('__shell:reply', on);
            resolve();
        }
    };
    addEventListener('__shell:reply', on);
    for (let i = 0; i < n; ++i)
        dispatchEvent(new CustomEvent('__shell:invoke', {detail: head(first + i) + pad + '"}}'}));
});
return {answered: answered.length, inOrder: answered.every((id, i) => id === first + i)};)";
}

// A field of /proc/PID/status in bytes (VmRSS, VmHWM); 0 when absent.
size_t status_bytes(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field) && line[field.size()] == ':')
            return size_t(std::stoull(line.substr(field.size() + 1))) * 1024;
    return 0;
}

// Starts the peak resident size afresh; false when the kernel does not let us.
bool reset_peak(pid_t pid) {
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

struct Flood {
    bool measured = false;
    std::string why;
    int answered = 0;
    bool in_order = false;
    double seconds = 0;
    double longest_ping_gap_ms = 0;
    int pings = 0;
    double peak_above_start_mib = 0;
    bool peak_since_start = false;  // the peak could not be reset: it counts the start too
};

Flood flood(int n) {
    using namespace e2e;
    Flood f;
    e2e::Profile profile;
    const uint64_t serial = service().last_client_serial();
    Process app = launch(profile, app_binary());
    Client client = wait_client(app, top_document(web_url("/")), 30s, serial);
    X x;
    const XWindow window = x.wait_window("Plenvak").id;
    // Let the start's own work settle before the figures start.
    if (!x.ping(window, 10s)) {
        f.why = "the window did not answer a ping before the flood";
        return f;
    }
    const size_t start_rss = status_bytes(app.pid(), "VmRSS");
    f.peak_since_start = !reset_peak(app.pid());

    // Pings the window back to back on a connection of its own, as a window manager would;
    // the longest time between two answers is how long the window could not be reached.
    std::atomic<bool> done{false};
    double longest = 0;
    int pings = 0;
    std::thread pinger([&] {
        X own;
        auto last = Clock::now();
        while (!done) {
            if (!own.ping(window, 120s)) break;
            auto now = Clock::now();
            longest = std::max(longest, Ms(now - last).count());
            last = now;
            ++pings;
        }
    });
    const auto t0 = Clock::now();
    EvalResult r = service().eval(client, flood_script(n), 900s);
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    done = true;
    pinger.join();
    f.longest_ping_gap_ms = longest;
    f.pings = pings;
    const size_t peak = status_bytes(app.pid(), "VmHWM");
    f.peak_above_start_mib = (peak > start_rss ? peak - start_rss : 0) / 1048576.0;
    app.kill();
    if (!r.ok) {
        f.why = r.error;
        return f;
    }
    f.measured = true;
    f.answered = r.value.value("answered", 0);
    f.in_order = r.value.value("inOrder", false);
    return f;
}

void report_floods(const std::vector<int>& sizes) {
    std::printf("\n%d MiB calls sent at once by the web client to the shell\n",
                int(platform::max_call_size >> 20));
    std::printf("%8s %10s %9s %10s %18s %8s %16s\n", "calls", "answered", "in order", "took s",
                "longest ping gap", "pings", "UI peak above start");
    for (int n : sizes) {
        Flood f = flood(n);
        if (!f.measured) {
            std::printf("%8d  not measured: %s\n", n, f.why.c_str());
            continue;
        }
        std::printf("%8d %10d %9s %10.1f %15.0f ms %8d %13.0f MiB%s\n", n, f.answered,
                    f.in_order ? "yes" : "no", f.seconds, f.longest_ping_gap_ms, f.pings,
                    f.peak_above_start_mib, f.peak_since_start ? " (since start)" : "");
        std::fflush(stdout);
    }
}

std::vector<int> flood_sizes(std::string_view list) {
    std::vector<int> out;
    std::stringstream in{std::string(list)};
    for (std::string item; std::getline(in, item, ',');)
        if (int n = std::stoi(item); n > 0) out.push_back(n);
    return out;
}

#endif

}  // namespace

int main(int argc, char** argv) {
    gtk_init_check(&argc, &argv);  // the main loop is GLib's; a display is not needed
#ifdef LARGE_CALL_FLOOD
    std::vector<int> floods{16, 64, 256};
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--flood" && i + 1 < argc) {
            floods = flood_sizes(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: large_call [--flood N,N,...]\n");
            return 2;
        }
    }
#endif
    constexpr int runs = 5;
    std::printf("reading the largest calls on the GUI thread (%d runs each, limit %zu bytes)\n",
                runs, platform::max_call_size);
    std::printf("%-42s %10s %10s %12s %9s\n", "call", "size MiB", "read ms", "longest gap",
                "accepted");
    for (const auto& shape : shapes()) {
        std::vector<Run> all;
        for (int i = 0; i < runs; ++i) all.push_back(measure(shape.text));
        std::sort(all.begin(), all.end(),
                  [](const Run& a, const Run& b) { return a.read_ms < b.read_ms; });
        const Run& median = all[runs / 2];
        double longest = 0;
        for (auto& r : all) longest = std::max(longest, r.longest_gap_ms);
        std::printf("%-42s %10.2f %10.1f %9.1f ms %9s\n", shape.name, shape.text.size() / 1048576.0,
                    median.read_ms, longest, median.accepted ? "yes" : "no");
    }
#ifdef LARGE_CALL_FLOOD
    int status = 0;
    try {
        if (!floods.empty()) report_floods(floods);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "large_call: %s\n", e.what());
        status = 1;
    }
    e2e::end_desktop();
    return status;
#else
    return 0;
#endif
}
