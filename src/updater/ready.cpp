#include "updater/ready.h"

#include <mutex>
#include <optional>
#include <string>

#include "platform/core/app.h"
#include "updater/upd.h"
#include "updater/update_checks.h"

namespace plenvak {

namespace {

constexpr const char* restart_now = "Restart now";

// Records `version` as shown; false when it was shown already.
bool first_time(std::mutex& mu, std::string& shown_for, const std::string& version) {
    // Comparing and storing under one lock lets only one of two racing callers with the same
    // version get true. Just the last version is kept.
    std::lock_guard lock(mu);
    if (shown_for == version) return false;
    shown_for = version;
    return true;
}

}  // namespace

void remind_ready(platform::App& app) {
    for (;;) {
        platform::Runtime::sleep(remind_period);
        notify_ready(app.state<Upd>(), updater_io(app));
    }
}

void notify_ready(Upd& upd, const UpdaterIo& io) {
    if (upd.in_call.load()) return;
    auto version = pending_version(upd);
    if (!version) return;
    // The dialog and the notice keep separate records, so a version announced by a notice while
    // the window was hidden still gets its dialog once the window is on screen.
    if (io.main_on_screen()) {
        // Recorded before it is shown: a dialog that fails to show is not tried again.
        if (!first_time(upd.dialog_shown_for_mu, upd.dialog_shown_for, *version)) return;
        // The answer may come after this function has returned, so the callback copies `io`, which
        // can be a caller's temporary, but refers to `upd`, which must outlive the dialog.
        io.dialog(platform::MessageDialog{"Plenvak update",
                                          "A new version of Plenvak is ready (v" + *version + ").",
                                          restart_now, "Later"},
                  [&upd, io](platform::DialogAnswer answer) { on_ready_answer(upd, io, answer); });
        return;
    }
    if (!first_time(upd.notice_shown_for_mu, upd.notice_shown_for, *version)) return;
    io.notify("Plenvak",
              "A new version of Plenvak is ready. Open the tray menu and pick Restart to update.");
}

void on_ready_answer(Upd& upd, const UpdaterIo& io, const platform::DialogAnswer& answer) {
    using Kind = platform::DialogAnswer::Kind;
    bool install = answer.kind == Kind::Ok || answer.kind == Kind::Yes ||
                   (answer.kind == Kind::Custom && answer.label == restart_now);
    if (!install) {
        io.log("user chose Later");
        return;
    }
    if (!upd.in_call.load()) start_install(upd, io);
}

void start_install(Upd& upd, const UpdaterIo& io) {
    io.run_install([&upd, io] { install_pending(upd, io); });
}

void install_pending(Upd& upd, const UpdaterIo& io) {
    if (upd.in_call.load()) return;
    std::optional<Pending> taken;
    {
        std::lock_guard lock(upd.pending_mu);
        taken.swap(upd.pending);
    }
    if (!taken) return;
    io.log("installing v" + taken->update.version);
    auto installed = io.install(taken->update, taken->bytes);
    if (!installed) {
        io.log("install failed: " + installed.error());
    } else if (auto restarted = io.restart(); !restarted) {
        // The new image is in place but could not be started: this program goes on, and the
        // next check finds the version newer than the one running and installs it again.
        io.log("restart failed: " + restarted.error());
    }
    // Without a restart (a failure, or a test's io) the update is gone: the next check
    // downloads it again.
    taken.reset();
    refresh_update_item(upd, io);
}

void refresh_update_item(Upd& upd, const UpdaterIo& io) {
    auto version = pending_version(upd);
    std::optional<std::string> item;
    {
        std::lock_guard lock(upd.update_item_mu);
        // The id is copied so that the lock is released before set_item_text, which in the
        // application waits for the GUI thread.
        item = upd.update_item;
    }
    if (!item) return;
    io.set_item_text(*item, version ? "Restart to update to v" + *version : "Check for updates");
}

void on_update_item(Upd& upd, const UpdaterIo& io) {
    if (!pending_version(upd)) {
        io.spawn_manual_check();
        return;
    }
    if (upd.in_call.load()) {
        io.notify("Plenvak", "You're in a call. The update will wait until it ends.");
        return;
    }
    start_install(upd, io);
}

void on_update_item(platform::App& app) {
    on_update_item(app.state<Upd>(), updater_io(app));
}

}  // namespace plenvak
