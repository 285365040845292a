// What reading the largest command calls costs the GUI thread: each call is read inside a GTK
// main loop whose timer ticks every millisecond, the way the message handler reads it, and
// the longest gap between ticks is how long the window could not answer anything.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/webview/call_text.h"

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

}  // namespace

int main(int argc, char** argv) {
    gtk_init_check(&argc, &argv);  // the main loop is GLib's; a display is not needed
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
    return 0;
}
