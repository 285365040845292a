/*
 * Binds the updater's closures to the running application. Each closure keeps a pointer to the
 * app, so none may be called after the app is gone. Facilities and the main window are looked up
 * when a closure runs, not when the set is built, which lets callers build a new set for each use.
 */
#include "updater/updater_io.h"

#include "platform/core/app.h"
#include "platform/facilities/notification.h"
#include "platform/facilities/process.h"
#include "platform/facilities/updater.h"
#include "platform/webview/window.h"
#include "tray.h"
#include "updater/update_checks.h"
#include "updater/updater_log.h"

namespace plenvak {

UpdaterIo updater_io(platform::App& app) {
    platform::App* a = &app;
    UpdaterIo io;
    io.check = [a] { return a->require_facility<platform::Updater>().check(); };
    io.download = [a](const platform::Update& u) {
        return a->require_facility<platform::Updater>().download(u);
    };
    io.install = [a](const platform::Update& u, std::string_view bytes) {
        return a->require_facility<platform::Updater>().install(u, bytes);
    };
    io.restart = [a] { return platform::Process::restart(*a); };
    io.log = [a](std::string_view message) { updater_log(*a, message); };
    io.set_item_text = [a](const std::string& item, const std::string& text) {
        (void)set_tray_item_text(*a, item, text);
    };
    io.main_on_screen = [a] {
        auto main = a->window("main");
        if (!main) return false;
        auto visible = main->is_visible();
        // Visibility that cannot be read counts as off screen, so notify_ready falls back to a
        // notification.
        if (!visible || !*visible) return false;
        auto minimized = main->is_minimized();
        // An unreadable minimised state counts the other way: a visible window is then taken to be
        // on screen and gets the dialog.
        return !(minimized && *minimized);
    };
    io.dialog = [a](platform::MessageDialog dialog,
                    std::function<void(platform::DialogAnswer)> on_answer) {
        a->require_facility<platform::Dialogs>().message(std::move(dialog), std::move(on_answer));
    };
    io.notify = [a](std::string title, std::string body) {
        (void)a->require_facility<platform::Notifications>().show(std::move(title),
                                                                  std::move(body));
    };
    // The check downloads the package before it returns, so it runs as a task and the tray click
    // does not wait for it.
    io.spawn_manual_check = [a] { a->runtime().spawn([a] { manual_check(*a); }); };
    io.run_install = [a](std::function<void()> install) { a->runtime().spawn(std::move(install)); };
    io.app_version = app.context().package.version.to_string();
    return io;
}

}  // namespace plenvak
