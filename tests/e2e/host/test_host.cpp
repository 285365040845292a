// plenvak-test-host: the application's context and permission tables in the platform with
// windows of any label and page, so tests can drive the permission check directly.
//   plenvak-test-host --window LABEL=URL [--window LABEL=URL ...]
// Relative addresses resolve against the local pages' origin. Every window gets the page
// driver as an init script, so local pages, about:blank and data: pages can be driven too
// (by the test program named by E2E_DRIVER_TOKEN, which e2e::launch sets).
// There is no command handler: a call that passes the check is answered "not found".
// The program ends when its last window is gone.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_context.h"
#include "harness/config.h"
#include "harness/driver_script.h"
#include "platform/core/app.h"
#include "platform/webview/window.h"

namespace {

struct WindowSpec {
    std::string label;
    std::string url;
};

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr, "plenvak-test-host: %s\nusage: plenvak-test-host --window LABEL=URL ...\n",
                 problem.c_str());
    std::exit(2);
}

std::vector<WindowSpec> parse_windows(int argc, char** argv) {
    std::vector<WindowSpec> windows;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg != "--window") usage("unknown argument " + arg);
        if (++i == argc) usage("--window needs LABEL=URL");
        std::string spec = argv[i];
        auto eq = spec.find('=');
        if (eq == std::string::npos || eq == 0) usage("not LABEL=URL: " + spec);
        windows.push_back({spec.substr(0, eq), spec.substr(eq + 1)});
    }
    if (windows.empty()) usage("no window given");
    return windows;
}

// The permission tables need a deep stack to be built, as in the app itself.
platform::Context build_context() {
    struct Job {
        std::optional<platform::Context> result;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            plenvak::app_context_thread(plenvak::embedded_assets(), static_cast<Job*>(p)->result);
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) usage(std::string("cannot start the context thread: ") + std::strerror(rc));
    pthread_join(thread, nullptr);
    if (!job.result) usage("the application context was not built");
    return std::move(*job.result);
}

}  // namespace

int main(int argc, char** argv) {
    auto windows = parse_windows(argc, argv);
    // From the test program that started this one; without it no page here is driven.
    const char* token = std::getenv("E2E_DRIVER_TOKEN");
    std::string driver;
    try {
        driver = e2e::driver_script(token ? token : "none");
    } catch (const std::exception& e) {
        usage(e.what());
    }

    platform::Builder builder;
    builder.trust_certificate(
        e2e::cert_file().string(),
        {std::string(e2e::web_host), std::string(e2e::domain), std::string(e2e::other_host),
         std::string(e2e::foreign_host), "localhost"});
    auto open = std::make_shared<std::atomic<int>>(0);
    builder.setup([windows, driver, open](platform::App& app) -> platform::Result<void> {
        for (auto& spec : windows) {
            platform::WindowAttributes a;
            a.label = spec.label;
            a.url = spec.url;
            a.title = spec.label;
            a.init_scripts = {"Object.defineProperty(window, '__e2eWindow', {value: " +
                                  nlohmann::json(spec.label).dump() + "});",
                              driver};
            auto w = app.create_window(std::move(a));
            if (!w) return platform::err("window " + spec.label + ": " + w.error());
            ++*open;
            (*w)->on_event([&app, open](platform::WindowEvent& e) {
                if (e.kind == platform::WindowEvent::Kind::Destroyed && --*open == 0) app.exit(0);
            });
            std::printf("window %s %s\n", spec.label.c_str(), spec.url.c_str());
        }
        std::fflush(stdout);
        return {};
    });
    auto app = builder.build(build_context(), argc, argv);
    if (!app) {
        std::fprintf(stderr, "plenvak-test-host: %s\n", app.error().c_str());
        return 1;
    }
    platform::run(std::move(*app), nullptr);
}
