// plenvak-bench: the shell against a bare WebKitGTK window (plenvak-bare), started alternately
// in one test desktop (Xvfb, openbox, a private session bus) against the stand-in service.
// Prints the median of each figure for both and their ratio. Measures; asserts nothing.
//   plenvak-bench [--rounds N] [--idle SECONDS] [--calls N] [--hidden-minutes M] [--quick]
//                 [--details]
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness/config.h"
#include "harness/desktop.h"
#include "harness/process.h"
#include "harness/profile.h"
#include "harness/service.h"
#include "harness/x11.h"
#include "proc_stats.h"
#include "ptt_keys.h"

namespace bench {
namespace {

using namespace e2e;
using Ms = std::chrono::duration<double, std::milli>;

struct Options {
    int rounds = 4;
    int idle_seconds = 60;
    int leak_calls = 100000;
    int round_trips = 2000;
    double hidden_minutes = 10;
    bool details = false;
};

// What is measured: a program, how it is started, and how its page makes one call.
struct Subject {
    std::string name;
    std::filesystem::path program;
    std::vector<std::string> args;
};

Subject shell() {
    return {"shell", app_binary(), {}};
}

// The shell as built without an update key: the same program with no update work, for the
// figures of a program left alone.
Subject shell_without_updates() {
    return {"shell", binary_dir() / "plenvak-no-key", {}};
}

Subject bare() {
    return {"bare",
            binary_dir() / "plenvak-bare",
            {web_url("/"), cert_file().string(), std::string(web_host), std::string(domain)}};
}

// The web client both load: the page driver, and a request once the page has loaded, which
// the stand-in records with its time; it carries the document's own timings (response start,
// response end, DOM interactive, load), in ms since its navigation started.
const char* const bench_page = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Plenvak bench</title>
<script src="/__drv/driver.js"></script></head>
<body><p>The web client of the benchmark.</p>
<script>
addEventListener('load', () => {
  const n = performance.getEntriesByType('navigation')[0];
  const t = n ? [n.responseStart, n.responseEnd, n.domInteractive, n.loadEventStart] : [];
  fetch('/__bench/loaded?' + t.map(Math.round).join(','), {cache: 'no-store'});
});
</script></body></html>)";

// One sequential call from the page: the shell's desktop_info, or the bare window's echo.
const char* const page_call = R"(
const d = window.__PLENVAK_DESKTOP__;
const call = d ? () => d.info() : () => window.webkit.messageHandlers.echo.postMessage({});
)";

// A started program whose page has loaded.
struct Running {
    Subject subject;
    std::unique_ptr<Profile> profile;
    std::optional<Process> process;
    Client client;
    double start_ms = 0;
    double probe_ms = 0, page_request_ms = 0;  // 0: not seen
    std::string page_timings;                  // as the page sent them
};

std::optional<Running> start(const Subject& s, std::unique_ptr<Profile> profile = nullptr) {
    Running r{s, profile ? std::move(profile) : std::make_unique<Profile>(), std::nullopt, {}};
    const uint64_t serial = service().last_client_serial();
    service().clear_requests();
    const auto t0 = Clock::now();
    r.process.emplace(launch(*r.profile, s.program, s.args));
    auto loaded = service().wait_request(request_to(web_host, "/__bench/loaded"), 30s);
    if (!loaded) {
        std::fprintf(stderr, "%s: the page did not load\n", s.name.c_str());
        return std::nullopt;
    }
    r.start_ms = Ms(loaded->time - t0).count();
    r.page_timings = loaded->query;
    // The phases the stand-in sees: the start page's probe, the web client's request.
    for (auto& q : service().requests()) {
        if (q.host != web_host) continue;
        if (q.path == "/favicon.ico" && r.probe_ms == 0) r.probe_ms = Ms(q.time - t0).count();
        if (q.path == "/" && r.page_request_ms == 0) r.page_request_ms = Ms(q.time - t0).count();
    }
    r.client = wait_client(*r.process, top_document(web_url("/")), 20s, serial);
    return r;
}

// Moves the running program's page to the isolated copy of the web client.
bool isolate(Running& r) {
    const uint64_t serial = service().last_client_serial();
    service().eval(r.client, "setTimeout(() => location.assign('/isolated'), 0); return 0;");
    auto c = service().find_client(top_document(web_url("/isolated")), 20s, serial);
    if (!c) return false;
    r.client = *c;
    return service().eval(r.client, "return self.crossOriginIsolated").value == true;
}

void stop(Running& r) {
    if (r.process) r.process->kill();
    r.process.reset();
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    size_t at = std::min(v.size() - 1, size_t(std::ceil(p / 100.0 * double(v.size())) - 1));
    return v[at];
}

constexpr double kib_per_mib = 1024.0;

// ---- figures: each one measurement of one running program ----------------------------------

struct RoundTrip {
    double p50 = NAN, p99 = NAN;
};

// Sequential calls, each timed in the page.
RoundTrip round_trip(Running& r, int calls) {
    std::string script = std::string(page_call) + "for (let i = 0; i < 200; i++) await call();\n" +
                         "const t = [];\nfor (let i = 0; i < " + std::to_string(calls) +
                         "; i++) {\n  const a = performance.now();\n  await call();\n"
                         "  t.push(performance.now() - a);\n}\nreturn t;";
    auto result = service().eval(r.client, script, 120s);
    if (!result.ok) {
        std::fprintf(stderr, "%s: round trips failed: %s\n", r.subject.name.c_str(),
                     result.error.c_str());
        return {};
    }
    std::vector<double> t = result.value.get<std::vector<double>>();
    return {percentile(t, 50), percentile(t, 99)};
}

struct TreeMemory {
    double pss_mib = 0, private_dirty_mib = 0, uss_mib = 0;
    std::vector<Memory> processes;
};

TreeMemory tree_memory(Running& r) {
    TreeMemory m;
    for (pid_t pid : process_tree(r.process->pid())) {
        Memory p = memory_of(pid);
        m.pss_mib += double(p.pss_kib) / kib_per_mib;
        m.private_dirty_mib += double(p.private_dirty_kib) / kib_per_mib;
        m.uss_mib += double(p.uss_kib) / kib_per_mib;
        m.processes.push_back(p);
    }
    return m;
}

// The threads the shell starts itself; it names them.
const std::set<std::string> own_threads = {"runtime-worker", "single-instance", "shortcut-keys",
                                           "popup-timer"};

struct Idle {
    double main_per_s = 0;        // the main thread, whose loop the engine shares
    double own_per_s = 0;         // the shell's own threads
    double library_per_s = 0;     // other threads that the bare window does not have
    double engine_per_s = 0;      // threads the bare window has too: the engine's and libraries'
    std::set<std::string> names;  // of the threads but the main one
    std::vector<std::pair<std::string, double>> threads;  // name -> wake-ups per second
};

// Wake-ups are voluntary context switches: each one is a sleep that ended. A thread that no
// one named carries the program's name; it counts as "(unnamed)". Threads whose names the bare
// window's threads have too are the engine's; those of a program without `engine` are all.
// Of the rest, the shell's own carry the names it gives them; the others belong to libraries
// that only the shell uses (the session bus, settings, GLib's thread pool).
Idle idle(Running& r, int seconds, const std::set<std::string>* engine) {
    const pid_t pid = r.process->pid();
    auto before = thread_switches(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    auto after = thread_switches(pid);
    const std::string unnamed = r.process->options().program.filename().string().substr(0, 15);
    Idle out;
    for (auto& t : after) {
        uint64_t was = 0;
        for (auto& b : before)
            if (b.tid == t.tid) was = b.voluntary;
        const double rate = double(t.voluntary - was) / seconds;
        const std::string name = t.name == unnamed ? "(unnamed)" : t.name;
        if (t.tid == pid) {
            out.main_per_s += rate;
        } else {
            out.names.insert(name);
            (!engine || engine->contains(name) ? out.engine_per_s
             : own_threads.contains(name)      ? out.own_per_s
                                               : out.library_per_s) += rate;
        }
        out.threads.emplace_back(t.tid == pid ? "(main)" : name, rate);
    }
    return out;
}

struct Leak {
    double pss_before = 0, pss_after = 0, dirty_before = 0, dirty_after = 0;
};

// The UI process alone, before and after the page made `calls` calls.
Leak leak(Running& r, int calls) {
    auto ui = [&] { return memory_of(r.process->pid()); };
    Leak l;
    std::this_thread::sleep_for(2s);
    Memory before = ui();
    const int batch = 10000;
    for (int done = 0; done < calls; done += batch) {
        int n = std::min(batch, calls - done);
        auto result = service().eval(r.client,
                                     std::string(page_call) + "for (let i = 0; i < " +
                                         std::to_string(n) + "; i++) await call(); return 0;",
                                     300s);
        if (!result.ok) {
            std::fprintf(stderr, "%s: calls failed: %s\n", r.subject.name.c_str(),
                         result.error.c_str());
            break;
        }
    }
    std::this_thread::sleep_for(2s);
    Memory after = ui();
    l.pss_before = double(before.pss_kib) / kib_per_mib;
    l.pss_after = double(after.pss_kib) / kib_per_mib;
    l.dirty_before = double(before.private_dirty_kib) / kib_per_mib;
    l.dirty_after = double(after.private_dirty_kib) / kib_per_mib;
    return l;
}

// A second start with the same profile while the first runs: from its process start to its
// exit. None when it does not hand over and exit.
std::optional<double> second_start(Running& first) {
    const auto t0 = Clock::now();
    Process second = launch(*first.profile, first.subject.program, first.subject.args);
    auto status = second.wait_exit(10s);
    if (!status) {
        second.kill();
        return std::nullopt;
    }
    if (!status->success()) return std::nullopt;
    return Ms(Clock::now() - t0).count();
}

// ---- the run ---------------------------------------------------------------------------------

struct Figures {
    std::vector<double> start, rtt50, rtt99, pss, dirty, uss;
};

void print_row(const char* name, double bare_value, double shell_value, const char* unit) {
    std::printf("%-34s %10.2f %10.2f %8.2f  %s\n", name, bare_value, shell_value,
                shell_value / bare_value, unit);
}

void print_mappings(Running& r, const TreeMemory& m) {
    for (auto& p : m.processes) {
        std::printf("  %s %s (pid %d): pss %.1f MiB, largest mappings:\n", r.subject.name.c_str(),
                    p.name.c_str(), p.pid, double(p.pss_kib) / kib_per_mib);
        for (auto& [kib, name] : largest_mappings(p.pid, 12))
            std::printf("    %8.1f  %s\n", double(kib) / kib_per_mib, name.c_str());
    }
}

void print_processes(const char* who, const TreeMemory& m) {
    std::printf("  %s:", who);
    for (auto& p : m.processes)
        std::printf("  %s pss %.1f dirty %.1f", p.name.c_str(), double(p.pss_kib) / kib_per_mib,
                    double(p.private_dirty_kib) / kib_per_mib);
    std::printf("  (MiB)\n");
}

int run(const Options& o) {
    desktop();
    service().set(web_host, "/", Response::page(bench_page));
    // performance.now() is exact to 20 us only in a cross-origin isolated page (else to 1 ms);
    // isolation changes how the engine starts a page, so only the timed figures use it.
    service().set(web_host, "/isolated",
                  Response::page(bench_page)
                      .header("Cross-Origin-Opener-Policy", "same-origin")
                      .header("Cross-Origin-Embedder-Policy", "require-corp"));
    service().set(web_host, "/__bench/loaded", Response::status_code(204));
    const Subject subjects[2] = {bare(), shell()};
    Figures f[2];
    TreeMemory last[2];

    std::fprintf(stderr, "bench: %d rounds, bare and shell alternately\n", o.rounds);
    for (int round = 0; round < o.rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            int i = round % 2 ? 1 - k : k;  // alternate which goes first
            auto r = start(subjects[i]);
            if (!r) return 1;
            std::this_thread::sleep_for(3s);  // the engine's start-up work settles
            auto m = tree_memory(*r);
            if (o.details && round == o.rounds - 1) print_mappings(*r, m);
            if (!isolate(*r)) std::fprintf(stderr, "the page is not cross-origin isolated\n");
            auto rt = round_trip(*r, o.round_trips);
            f[i].start.push_back(r->start_ms);
            f[i].rtt50.push_back(rt.p50);
            f[i].rtt99.push_back(rt.p99);
            f[i].pss.push_back(m.pss_mib);
            f[i].dirty.push_back(m.private_dirty_mib);
            f[i].uss.push_back(m.uss_mib);
            last[i] = m;
            std::fprintf(stderr,
                         "  round %d %-5s probe %6.1f  page %6.1f  start %6.1f ms  rtt p50 %.3f "
                         "p99 %.3f ms  pss %.1f "
                         "dirty %.1f MiB\n",
                         round + 1, subjects[i].name.c_str(), r->probe_ms, r->page_request_ms,
                         r->start_ms, rt.p50, rt.p99, m.pss_mib, m.private_dirty_mib);
            if (o.details)
                std::fprintf(stderr, "    page: response, its end, DOM interactive, load: %s ms\n",
                             r->page_timings.c_str());
            stop(*r);
        }
    }

    std::printf("\n%-34s %10s %10s %8s\n", "figure (median)", "bare", "shell", "ratio");
    print_row("start to page loaded", median(f[0].start), median(f[1].start), "ms");
    print_row("round trip p50", median(f[0].rtt50), median(f[1].rtt50), "ms");
    print_row("round trip p99", median(f[0].rtt99), median(f[1].rtt99), "ms");
    print_row("PSS, process tree", median(f[0].pss), median(f[1].pss), "MiB");
    print_row("private dirty, process tree", median(f[0].dirty), median(f[1].dirty), "MiB");
    print_row("unshared (USS), process tree", median(f[0].uss), median(f[1].uss), "MiB");
    std::printf("%-34s %10s %+10.1f\n", "PSS above bare", "", median(f[1].pss) - median(f[0].pss));
    std::printf("%-34s %10s %+10.1f\n", "private dirty above bare", "",
                median(f[1].dirty) - median(f[0].dirty));
    std::printf("%-34s %10s %+10.1f\n", "USS above bare", "", median(f[1].uss) - median(f[0].uss));
    if (o.details) {
        print_processes("bare", last[0]);
        print_processes("shell", last[1]);
    }
    std::fflush(stdout);

    // Idle, the leak check, the second start and push-to-talk: once each.
    Idle idle_of[2];
    Leak leak_of[2];
    for (int i = 0; i < 2; ++i) {
        auto r = start(i == 0 ? subjects[0] : shell_without_updates());
        if (!r) return 1;
        std::this_thread::sleep_for(5s);
        std::fprintf(stderr, "bench: %s idle for %d s\n", subjects[i].name.c_str(), o.idle_seconds);
        idle_of[i] = idle(*r, o.idle_seconds, i == 0 ? nullptr : &idle_of[0].names);
        std::fprintf(stderr, "bench: %s makes %d calls\n", subjects[i].name.c_str(), o.leak_calls);
        leak_of[i] = leak(*r, o.leak_calls);
        stop(*r);
    }
    std::printf("\nidle, wake-ups per second over %d s   %10s %10s\n", o.idle_seconds, "bare",
                "shell");
    std::printf("  (the shell as built without an update key: no update work)\n");
    std::printf("  %-34s %10.2f %10.2f\n", "main thread (shared with engine)",
                idle_of[0].main_per_s, idle_of[1].main_per_s);
    std::printf("  %-34s %10s %10.2f\n", "the shell's own threads", "-", idle_of[1].own_per_s);
    std::printf("  %-34s %10s %10.2f\n", "library threads only the shell has", "-",
                idle_of[1].library_per_s);
    std::printf("  %-34s %10zu %10zu\n", "threads", idle_of[0].threads.size(),
                idle_of[1].threads.size());
    std::printf("  %-34s %10.2f %10.2f\n", "engine and library threads", idle_of[0].engine_per_s,
                idle_of[1].engine_per_s);
    if (o.details) {
        for (int i = 0; i < 2; ++i)
            for (auto& [name, rate] : idle_of[i].threads)
                if (rate > 0)
                    std::printf("    %s %-20s %.2f/s\n", subjects[i].name.c_str(), name.c_str(),
                                rate);
    }
    std::printf("\nleak check: UI process after %d calls (MiB)   %10s %10s\n", o.leak_calls, "bare",
                "shell");
    std::printf("  %-34s %+10.2f %+10.2f\n", "PSS change",
                leak_of[0].pss_after - leak_of[0].pss_before,
                leak_of[1].pss_after - leak_of[1].pss_before);
    std::printf("  %-34s %+10.2f %+10.2f\n", "private dirty change",
                leak_of[0].dirty_after - leak_of[0].dirty_before,
                leak_of[1].dirty_after - leak_of[1].dirty_before);
    std::fflush(stdout);

    {
        std::vector<double> seconds;
        for (int round = 0; round < o.rounds; ++round) {
            auto r = start(subjects[1]);
            if (!r) return 1;
            if (auto ms = second_start(*r)) seconds.push_back(*ms);
            stop(*r);
        }
        std::printf("\n");
        if (seconds.empty()) {
            std::printf("%-34s  not measured: the second start did not hand over and exit\n",
                        "second start");
        } else {
            double first = median(f[1].start);
            std::printf("%-34s %10.2f ms  %.1f %% of a first start (%.1f ms)\n",
                        "second start (hand-over, exit)", median(seconds),
                        100 * median(seconds) / first, first);
        }
    }

    {
        auto r = start(subjects[1]);
        if (!r) return 1;
        isolate(*r);
        X x;
        auto shown = push_to_talk(service(), r->client, x, o.details);
        if (!shown.measured) {
            std::printf("%-34s  not measured: %s\n", "push-to-talk", shown.why.c_str());
        } else {
            std::printf("%-34s p50 %7.2f ms  p99 %7.2f ms  (%zu presses)\n",
                        "push-to-talk, window shown", shown.p50, shown.p99, shown.presses);
            std::fflush(stdout);
            if (hide_main_window(x)) {
                std::fprintf(stderr, "bench: the window stays hidden for %.1f min\n",
                             o.hidden_minutes);
                std::this_thread::sleep_for(Ms(o.hidden_minutes * 60000));
                auto hidden = push_to_talk(service(), r->client, x, o.details);
                if (hidden.measured)
                    std::printf("%-34s p50 %7.2f ms  p99 %7.2f ms  (%.1f min hidden)\n",
                                "push-to-talk, hidden in the tray", hidden.p50, hidden.p99,
                                o.hidden_minutes);
                else
                    std::printf("%-34s  not measured: %s\n", "push-to-talk, hidden",
                                hidden.why.c_str());
            } else {
                std::printf("%-34s  not measured: the window did not hide\n",
                            "push-to-talk, hidden");
            }
        }
        stop(*r);
    }
    return 0;
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: plenvak-bench [--rounds N] [--idle SECONDS] [--calls N] "
                 "[--round-trips N] [--hidden-minutes M] [--quick] [--details]\n");
    std::exit(2);
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    bench::Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&] {
            if (++i == argc) bench::usage();
            return std::string(argv[i]);
        };
        if (a == "--rounds")
            o.rounds = std::max(1, std::stoi(value()));
        else if (a == "--idle")
            o.idle_seconds = std::max(1, std::stoi(value()));
        else if (a == "--calls")
            o.leak_calls = std::max(0, std::stoi(value()));
        else if (a == "--round-trips")
            o.round_trips = std::max(10, std::stoi(value()));
        else if (a == "--hidden-minutes")
            o.hidden_minutes = std::max(0.0, std::stod(value()));
        else if (a == "--quick") {
            o.rounds = 2;
            o.idle_seconds = 10;
            o.leak_calls = 20000;
            o.hidden_minutes = 0.5;
        } else if (a == "--details")
            o.details = true;
        else
            bench::usage();
    }
    int status = 1;
    try {
        status = bench::run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plenvak-bench: %s\n", e.what());
    }
    e2e::end_desktop();
    return status;
}
