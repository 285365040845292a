/*
 * Runs feed checks and turns each result into the delay before the next one. The periodic loop and
 * the tray's manual check share check_once, which claims upd.busy, downloads a new version into
 * upd.pending and refreshes the tray item. It does not tell the user: the reminder loop does that,
 * or manual_check through notify_ready.
 */
#include "updater/update_checks.h"

#include <mutex>
#include <optional>
#include <string>

#include "platform/core/app.h"
#include "updater/ready.h"
#include "updater/upd.h"
#include "updater/updater_log.h"

namespace plenvak {

namespace {

// Lets notify_ready show the dialog again for a version it has already shown. The desktop
// notification's own record stays, so that one is not repeated.
void forget_dialog(Upd& upd) {
    std::lock_guard lock(upd.dialog_shown_for_mu);
    upd.dialog_shown_for.clear();
}

}  // namespace

bool has_updater_key(const platform::Config& config) {
    const platform::json::Value* section = config.plugin("updater");
    if (!section || !section->is_object()) return false;
    const platform::json::Value* key = section->find("pubkey");
    return key && key->is_string() && !key->s.empty() && key->s != no_key_placeholder;
}

void start_updater(platform::App& app) {
    if (!has_updater_key(app.context().config)) {
        updater_log(app, "no updater public key in this build: updates off");
        return;
    }
    // Both run until the process ends: threads of their own, not the runtime's workers.
    app.runtime().spawn_loop("update-check", [&app] { periodic_check(app); });
    app.runtime().spawn_loop("update-remind", [&app] { remind_ready(app); });
}

void periodic_check(platform::App& app) {
    platform::Runtime::sleep(first_check_delay);
    // The check runs first, as the argument, and its delay is then slept: 21600 s after a
    // completed check, 600 s after a failed one, 120 s after a refused one.
    for (;;) platform::Runtime::sleep(check_once(app).delay);
}

CheckResult check_once(platform::App& app) {
    return check_once(app.state<Upd>(), updater_io(app));
}

CheckResult check_once(Upd& upd, const UpdaterIo& io) {
    if (upd.in_call.load()) return {refused_delay, CheckOutcome::Refused};
    // The exchange tests and claims in one step, so of two checks starting together one is
    // refused. From here every return has to clear busy, or all later checks would be refused.
    if (upd.busy.exchange(true)) return {refused_delay, CheckOutcome::Refused};
    forget_dialog(upd);

    auto failed = [&](const std::string& error) {
        upd.busy.store(false);
        io.log("check failed: " + error);
        return CheckResult{failed_delay, CheckOutcome::Failed};
    };
    auto ready = [&] {
        upd.busy.store(false);
        refresh_update_item(upd, io);
        return CheckResult{checked_delay, CheckOutcome::UpdateReady};
    };

    auto found = io.check();
    if (!found) return failed(found.error());
    if (!*found) {
        upd.busy.store(false);
        io.log("up to date");
        return {checked_delay, CheckOutcome::UpToDate};
    }
    platform::Update update = std::move(**found);
    // With nothing pending the comparison is false and the download goes ahead. A version already
    // held is not downloaded twice, while a different one replaces it below.
    if (pending_version(upd) == update.version) return ready();
    io.log("found v" + update.version + " (running v" + update.current_version + "), downloading");
    auto bytes = io.download(update);
    if (!bytes) return failed("download or signature check failed: " + bytes.error());
    io.log("v" + update.version + " downloaded and signature verified (" +
           std::to_string(bytes->size()) + " bytes)");
    {
        // Locked for the assignment alone, not for the download, so pending_version never waits on
        // the network.
        std::lock_guard lock(upd.pending_mu);
        upd.pending = Pending{std::move(update), std::move(*bytes)};
    }
    return ready();
}

void manual_check(platform::App& app) {
    manual_check(app.state<Upd>(), updater_io(app));
}

void manual_check(Upd& upd, const UpdaterIo& io) {
    CheckOutcome outcome = check_once(upd, io).outcome;
    // Asks what is pending, not how the check went: a refused or failed check still announces an
    // update downloaded earlier.
    if (pending_version(upd)) {
        // A refused check returned before its own reset, so the dialog is freed here too.
        forget_dialog(upd);
        notify_ready(upd, io);
        return;
    }
    if (outcome == CheckOutcome::UpToDate && !upd.in_call.load()) {
        io.notify("Plenvak", "Plenvak is up to date (v" + io.app_version + ").");
    }
}

}  // namespace plenvak
