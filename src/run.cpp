#include "run.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "app_context.h"
#include "build_settings.h"
#include "commands.h"
#include "platform/facilities/autostart.h"
#include "platform/facilities/deep_link.h"
#include "platform/facilities/dialog.h"
#include "platform/facilities/global_shortcut.h"
#include "platform/facilities/notification.h"
#include "platform/facilities/opener.h"
#include "platform/facilities/process.h"
#include "platform/facilities/single_instance.h"
#include "platform/facilities/tray.h"
#include "platform/facilities/updater.h"
#include "platform/facilities/window_state.h"
#include "setup.h"
#include "urls.h"

namespace plenvak {

namespace {

constexpr size_t context_stack_size = 8 * 1024 * 1024;

struct ContextJob {
    std::unique_ptr<platform::AssetStore> assets;
    std::optional<platform::Context> result;
};

// The context is built on a thread of its own. Nothing in the build recurses deeply any more
// (the tables are compiled in and the patterns are compiled without recursion), so the 8 MiB
// are not needed for depth: they are a main thread's usual stack, kept so that the build never
// depends on the stack limit the program was started with.
platform::Context build_context_on_thread() {
    ContextJob job{embedded_assets(), std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, context_stack_size);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<ContextJob*>(p);
            app_context_thread(std::move(j->assets), j->result);
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
        std::abort();
    }
    pthread_join(thread, nullptr);
    if (!job.result) {
        std::fprintf(stderr, "the application context was not built\n");
        std::abort();
    }
    return std::move(*job.result);
}

}  // namespace

void run(int argc, char** argv, std::optional<platform::InstanceClaim> claim) {
    platform::Builder builder;
    // Facilities, in this order: single instance, window geometry, notifications, URL
    // opener, dialogs, process control, self-update, join links, global shortcuts, autostart.
    builder.facility(
        std::make_unique<platform::SingleInstance>(on_second_instance, std::move(claim)));
    builder.facility(std::make_unique<platform::WindowState>(platform::WindowState::Options{
        {"toasts"},
        ".window-state.json",
        platform::state_flags::all & ~platform::state_flags::visible,
    }));
    builder.facility(std::make_unique<platform::Notifications>());
    builder.facility(std::make_unique<platform::Opener>());
    builder.facility(std::make_unique<platform::Dialogs>());
    builder.facility(std::make_unique<platform::Process>());
    builder.facility(std::make_unique<platform::Updater>());
    builder.facility(std::make_unique<platform::DeepLink>());
    builder.facility(std::make_unique<platform::GlobalShortcut>());
    builder.facility(
        std::make_unique<platform::Autostart>(std::vector<std::string>{"--minimized"}));
    // The tray comes last: it is a facility too, one that does nothing until the set-up step
    // builds the icon and its menu.
    builder.facility(std::make_unique<platform::Tray>());
    builder.invoke_handler(dispatch_command);
    builder.setup(setup_app);
#ifdef PLENVAK_TEST_CERT
    builder.trust_certificate(PLENVAK_TEST_CERT,
                              {std::string(build::web_host), std::string(build::domain)});
#endif
    auto app = builder.build(build_context_on_thread(), argc, argv);
    if (!app) {
        std::fprintf(stderr, "error while running Plenvak: %s\n", app.error().c_str());
        std::abort();
    }
    platform::run(std::move(*app), [](platform::App&, platform::RunEvent) {});
}

}  // namespace plenvak
