// The updater's routines on their state, with the application's side recorded: the checks'
// gates, outcomes, delays and log lines, the reminder's dialog and notification, the answer,
// the install and the tray item.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/context.h"
#include "updater/ready.h"
#include "updater/upd.h"
#include "updater/update_checks.h"

namespace {

using namespace plenvak;
using platform::DialogAnswer;
using platform::Result;
using platform::Update;

// Only the version varies between tests; the other fields are fixed text that is never fetched or
// checked here. The second field repeats the 0.4.1 that Fake::io sets as app_version, so the log
// lines' "running v0.4.1" agrees with both.
Update update(std::string version) {
    return Update{version, "0.4.1", "https://plenvak.app/p", "sig", "/opt/Plenvak.AppImage"};
}

// The application's side: answers set by the test, calls recorded.
struct Fake {
    Result<std::optional<Update>> check_answer = std::optional<Update>{};
    Result<std::string> download_answer = std::string("bytes");
    Result<void> install_answer;
    Result<void> restart_answer;  // an error: the new program could not be started
    bool on_screen = true;

    int checks = 0, downloads = 0, installs = 0, restarts = 0, manual_checks = 0;
    std::vector<std::string> log, notes, item_texts;
    std::vector<platform::MessageDialog> dialogs;
    std::function<void(DialogAnswer)> last_handler;
    std::vector<std::function<void()>> install_tasks;  // handed to run_install, not yet run

    // Runs the install tasks handed over so far, as the runtime would.
    void run_install_tasks() {
        auto tasks = std::move(install_tasks);
        install_tasks.clear();
        for (auto& t : tasks) t();
    }

    UpdaterIo io() {
        UpdaterIo io;
        io.check = [this] {
            ++checks;
            return check_answer;
        };
        io.download = [this](const Update&) {
            ++downloads;
            return download_answer;
        };
        io.install = [this](const Update&, std::string_view) {
            ++installs;
            return install_answer;
        };
        io.restart = [this] {
            ++restarts;
            return restart_answer;
        };
        io.log = [this](std::string_view m) { log.emplace_back(m); };
        io.set_item_text = [this](const std::string& item, const std::string& text) {
            EXPECT_EQ(item, "update");
            item_texts.push_back(text);
        };
        io.main_on_screen = [this] { return on_screen; };
        io.dialog = [this](platform::MessageDialog d, std::function<void(DialogAnswer)> h) {
            dialogs.push_back(d);
            last_handler = std::move(h);
        };
        io.notify = [this](std::string title, std::string body) {
            notes.push_back(title + " / " + body);
        };
        io.spawn_manual_check = [this] { ++manual_checks; };
        io.run_install = [this](std::function<void()> task) {
            install_tasks.push_back(std::move(task));
        };
        io.app_version = "0.4.1";
        return io;
    }
};

class Flow : public ::testing::Test {
  protected:
    // Stands for a tray that has been built. Without an item id, refresh_update_item sends no text
    // and the item_texts expectations would find nothing.
    Flow() { upd.update_item = "update"; }
    // Puts an update in place without going through check_once, so no log line, download count or
    // item text is recorded for it.
    void make_pending(const std::string& version) {
        upd.pending = Pending{update(version), "bytes of " + version};
    }
    std::optional<std::string> pending_version() {
        if (!upd.pending) return std::nullopt;
        return upd.pending->update.version;
    }
    Upd upd;
    Fake fake;
};

// Title and body in the joined form that Fake::notify records, "title / body".
const std::string ready_body =
    "Plenvak / A new version of Plenvak is ready. Open the tray menu and pick Restart to update.";

// Each row runs one check_once from a given state. The delay depends on the outcome: 21600 after a
// check that succeeded, with or without an update, and 600 after a failed check or download. A
// failure keeps the update that was already pending, so 0.4.2 survives a failed download of 0.4.3.
TEST_F(Flow, ChecksAnswerTheirOutcomeDelayAndLogLines) {
    struct Case {
        const char* what;
        Result<std::optional<Update>> found;
        Result<std::string> downloaded;
        // The version waiting before the check. If the check finds the same one, nothing is
        // downloaded or logged, but the item text is still set again.
        std::optional<std::string> pending_before;
        CheckOutcome outcome;
        long delay;
        std::vector<std::string> log;
        std::optional<std::string> pending_after;
        std::vector<std::string> item_texts;
        // Tells a check that stopped before the download (0) from one whose download was tried,
        // even if it failed (1).
        int downloads;
    } cases[] = {
        {"nothing newer",
         std::optional<Update>{},
         std::string(),
         std::nullopt,
         CheckOutcome::UpToDate,
         21600,
         {"up to date"},
         std::nullopt,
         {},
         0},
        {"a failed check",
         platform::err("Could not fetch a valid release JSON from the remote"),
         std::string(),
         "0.4.2",
         CheckOutcome::Failed,
         600,
         {"check failed: Could not fetch a valid release JSON from the remote"},
         "0.4.2",
         {},
         0},
        {"a new version",
         std::optional<Update>{update("0.4.2")},
         std::string(1234, 'b'),
         std::nullopt,
         CheckOutcome::UpdateReady,
         21600,
         {"found v0.4.2 (running v0.4.1), downloading",
          "v0.4.2 downloaded and signature verified (1234 bytes)"},
         "0.4.2",
         {"Restart to update to v0.4.2"},
         1},
        {"the version already pending",
         std::optional<Update>{update("0.4.2")},
         std::string(),
         "0.4.2",
         CheckOutcome::UpdateReady,
         21600,
         {},
         "0.4.2",
         {"Restart to update to v0.4.2"},
         0},
        {"a newer one than pending",
         std::optional<Update>{update("0.4.3")},
         std::string("b"),
         "0.4.2",
         CheckOutcome::UpdateReady,
         21600,
         {"found v0.4.3 (running v0.4.1), downloading",
          "v0.4.3 downloaded and signature verified (1 bytes)"},
         "0.4.3",
         {"Restart to update to v0.4.3"},
         1},
        {"a failed download",
         std::optional<Update>{update("0.4.3")},
         platform::err("Download request failed with status: 404 Not Found"),
         "0.4.2",
         CheckOutcome::Failed,
         600,
         {"found v0.4.3 (running v0.4.1), downloading",
          "check failed: download or signature check failed: Download request failed with "
          "status: 404 Not Found"},
         "0.4.2",
         {},
         1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Upd and Fake for each row hide the fixture's members of the same names, so no
        // pending update or log line carries over to the next row.
        Upd upd;
        upd.update_item = "update";
        // Starts non-empty so that the clearing checked at the end of the loop can be seen; the
        // default value could not show it.
        upd.dialog_shown_for = "0.4.2";
        if (c.pending_before) upd.pending = Pending{update(*c.pending_before), "old"};
        Fake fake;
        fake.check_answer = c.found;
        fake.download_answer = c.downloaded;
        CheckResult r = check_once(upd, fake.io());
        EXPECT_EQ(r.outcome, c.outcome);
        // Compares the bare count, so the expected numbers are in whatever unit the delay's
        // duration type has.
        EXPECT_EQ(r.delay.count(), c.delay);
        EXPECT_EQ(fake.log, c.log);
        EXPECT_EQ(fake.item_texts, c.item_texts);
        EXPECT_EQ(fake.downloads, c.downloads);
        EXPECT_EQ(upd.pending ? std::optional(upd.pending->update.version) : std::nullopt,
                  c.pending_after);
        // The flag must be released on every path, the failed ones included, or the next check
        // would be refused as already running.
        EXPECT_FALSE(upd.busy.load());
        EXPECT_EQ(upd.dialog_shown_for, "");  // every check past the gate forgets the dialog
    }
}

// Both gates answer Refused with the short delay 120 and leave no trace: nothing asked, nothing
// logged and the dialog memory kept.
TEST_F(Flow, ACallOrARunningCheckRefusesTheCheckWithoutAsking) {
    upd.dialog_shown_for = "0.4.2";
    upd.in_call = true;
    CheckResult r = check_once(upd, fake.io());
    EXPECT_EQ(r.outcome, CheckOutcome::Refused);
    EXPECT_EQ(r.delay.count(), 120);
    // A check refused because of a call must not leave busy set, or checks would stay refused
    // after the call ends.
    EXPECT_FALSE(upd.busy.load());

    upd.in_call = false;
    // With the call over, busy alone has to refuse the check.
    upd.busy = true;
    r = check_once(upd, fake.io());
    EXPECT_EQ(r.outcome, CheckOutcome::Refused);
    EXPECT_EQ(r.delay.count(), 120);
    EXPECT_TRUE(upd.busy.load());  // still the running check's
    EXPECT_EQ(fake.checks, 0);
    EXPECT_TRUE(fake.log.empty());
    // A refused check learned nothing new, so it must not bring back a dialog that was already
    // shown.
    EXPECT_EQ(upd.dialog_shown_for, "0.4.2");
}

// The notification is tied to the outcome UpToDate. Telling the user the app is up to date after a
// refused or failed check would be a claim nobody had verified.
TEST_F(Flow, AManualCheckSaysUpToDateOnlyWhenItChecked) {
    manual_check(upd, fake.io());
    EXPECT_EQ(fake.notes, std::vector<std::string>{"Plenvak / Plenvak is up to date (v0.4.1)."});

    // Refused in a call, refused beside a running check, failed: nothing is shown.
    Fake quiet;
    upd.in_call = true;
    manual_check(upd, quiet.io());
    upd.in_call = false;
    upd.busy = true;
    manual_check(upd, quiet.io());
    // The test set busy itself and a refused check leaves it alone, so it has to be cleared by
    // hand before the failing check can get past the gate.
    upd.busy = false;
    quiet.check_answer = platform::err("offline");
    manual_check(upd, quiet.io());
    EXPECT_TRUE(quiet.notes.empty());
    EXPECT_TRUE(quiet.dialogs.empty());
}

TEST_F(Flow, AManualCheckWithAPendingUpdateShowsItAgain) {
    make_pending("0.4.2");
    // Marks the dialog as already shown for this version. It appears again only because check_once
    // clears the mark before manual_check reports the update.
    upd.dialog_shown_for = "0.4.2";
    fake.check_answer = std::optional<Update>{update("0.4.2")};
    manual_check(upd, fake.io());
    ASSERT_EQ(fake.dialogs.size(), 1u);
    EXPECT_EQ(fake.dialogs[0].title, "Plenvak update");
    EXPECT_EQ(fake.dialogs[0].message, "A new version of Plenvak is ready (v0.4.2).");
    EXPECT_EQ(fake.dialogs[0].ok_label, "Restart now");
    EXPECT_EQ(fake.dialogs[0].cancel_label, "Later");
}

// Two memories with different lifetimes: dialog_shown_for holds back a repeated dialog until the
// next check clears it, while the notification for a hidden window is given once and a check does
// not renew it.
TEST_F(Flow, TheDialogComesOncePerCheckTheNotificationOncePerRun) {
    auto io = fake.io();
    notify_ready(upd, io);  // nothing pending
    make_pending("0.4.2");
    notify_ready(upd, io);
    notify_ready(upd, io);
    // The first call records 0.4.2 in dialog_shown_for, so the second finds the same version and
    // stays quiet.
    EXPECT_EQ(fake.dialogs.size(), 1u);

    fake.on_screen = false;  // hidden or minimised
    notify_ready(upd, io);
    notify_ready(upd, io);
    EXPECT_EQ(fake.notes, std::vector<std::string>{ready_body});

    fake.check_answer = std::optional<Update>{update("0.4.2")};
    check_once(upd, io);
    notify_ready(upd, io);  // still hidden: the notification is not repeated
    fake.on_screen = true;
    notify_ready(upd, io);  // the check forgot the dialog
    EXPECT_EQ(fake.dialogs.size(), 2u);
    EXPECT_EQ(fake.notes.size(), 1u);

    // Clears the dialog memory by hand, so the call is the one thing left that can hold the dialog
    // back.
    upd.dialog_shown_for.clear();
    upd.in_call = true;
    notify_ready(upd, io);
    EXPECT_EQ(fake.dialogs.size(), 2u);
}

TEST_F(Flow, TheAnswerInstallsOnlyForRestartNowOutsideACall) {
    struct Case {
        DialogAnswer answer;
        bool in_call;
        int installs;
        std::vector<std::string> log;
    } cases[] = {
        {{DialogAnswer::Kind::Custom, "Later"}, false, 0, {"user chose Later"}},
        {{DialogAnswer::Kind::Cancel, ""}, false, 0, {"user chose Later"}},
        {{DialogAnswer::Kind::No, ""}, false, 0, {"user chose Later"}},
        {{DialogAnswer::Kind::Custom, "restart now"}, false, 0, {"user chose Later"}},
        {{DialogAnswer::Kind::Custom, "Restart now"}, true, 0, {}},
        {{DialogAnswer::Kind::Custom, "Restart now"}, false, 1, {"installing v0.4.2"}},
        {{DialogAnswer::Kind::Ok, ""}, false, 1, {"installing v0.4.2"}},
        {{DialogAnswer::Kind::Yes, ""}, false, 1, {"installing v0.4.2"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.answer.label + " " + std::to_string(int(c.answer.kind)));
        Upd upd;
        upd.pending = Pending{update("0.4.2"), "b"};
        upd.in_call = c.in_call;
        Fake fake;
        on_ready_answer(upd, fake.io(), c.answer);
        // The answer only hands the install over: it runs as a task of its own.
        EXPECT_EQ(fake.installs, 0);
        EXPECT_EQ(fake.install_tasks.size(), size_t(c.installs));
        fake.run_install_tasks();
        EXPECT_EQ(fake.installs, c.installs);
        EXPECT_EQ(fake.restarts, c.installs);
        EXPECT_EQ(fake.log, c.log);
        EXPECT_EQ(upd.pending.has_value(), c.installs == 0);
    }
}

TEST_F(Flow, AFailedInstallOrRestartIsLoggedDropsTheUpdateAndResetsTheItem) {
    struct Case {
        const char* what;
        Result<void> installed, restarted;
        int restarts;
        std::vector<std::string> log;
    } cases[] = {
        {"the install fails",
         platform::err("invalid updater binary format"),
         {},
         0,
         {"installing v0.4.2", "install failed: invalid updater binary format"}},
        {"the new program cannot start",
         {},
         platform::err("cannot start /opt/Plenvak.AppImage: Permission denied"),
         1,
         {"installing v0.4.2",
          "restart failed: cannot start /opt/Plenvak.AppImage: Permission denied"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Upd upd;
        upd.update_item = "update";
        upd.pending = Pending{update("0.4.2"), "b"};
        Fake fake;
        fake.install_answer = c.installed;
        fake.restart_answer = c.restarted;
        install_pending(upd, fake.io());
        EXPECT_EQ(fake.log, c.log);
        EXPECT_EQ(fake.restarts, c.restarts);
        EXPECT_FALSE(upd.pending);
        EXPECT_EQ(fake.item_texts, std::vector<std::string>{"Check for updates"});

        install_pending(upd, fake.io());  // nothing left to install
        EXPECT_EQ(fake.installs, 1);
    }
}

TEST_F(Flow, TheTrayItemChecksWarnsOrInstalls) {
    on_update_item(upd, fake.io());
    EXPECT_EQ(fake.manual_checks, 1);
    EXPECT_EQ(fake.installs, 0);

    make_pending("0.4.2");
    upd.in_call = true;
    on_update_item(upd, fake.io());
    EXPECT_EQ(fake.notes, std::vector<std::string>{
                              "Plenvak / You're in a call. The update will wait until it ends."});
    EXPECT_TRUE(fake.install_tasks.empty());
    EXPECT_TRUE(upd.pending);

    upd.in_call = false;
    on_update_item(upd, fake.io());
    // The item is clicked on the GUI thread: the install runs as a task of its own.
    EXPECT_EQ(fake.installs, 0);
    fake.run_install_tasks();
    EXPECT_EQ(fake.installs, 1);
    EXPECT_EQ(fake.restarts, 1);
    EXPECT_TRUE(fake.dialogs.empty());
    EXPECT_EQ(fake.manual_checks, 1);
}

TEST_F(Flow, TheItemFollowsPendingAndNeedsTheTray) {
    refresh_update_item(upd, fake.io());
    make_pending("1.0.0-rc.1");
    refresh_update_item(upd, fake.io());
    EXPECT_EQ(fake.item_texts,
              (std::vector<std::string>{"Check for updates", "Restart to update to v1.0.0-rc.1"}));
    // Without a tray there is no item id, and the refresh must send nothing: the count stays at
    // the two texts above.
    upd.update_item.reset();
    refresh_update_item(upd, fake.io());
    EXPECT_EQ(fake.item_texts.size(), 2u);
}

TEST(UpdaterKey, OnlyAUsableKeyStartsTheUpdater) {
    using platform::json::Value;
    // An empty optional leaves the "updater" section out altogether, which differs from a section
    // that is present but has no pubkey.
    auto config_with = [](std::optional<Value> section) {
        platform::Config c;
        if (section) c.plugins.emplace("updater", *section);
        return c;
    };
    auto with_key = [&](Value key) {
        return config_with(Value::object({{"endpoints", Value::array({})}, {"pubkey", key}}));
    };
    // The check looks at whether a key has been filled in, not at whether it would verify a
    // signature. The placeholder text, a number, a section without the field and a missing section
    // each count as no key.
    EXPECT_TRUE(has_updater_key(with_key(Value::string("dW50cnVzdGVk"))));
    EXPECT_FALSE(has_updater_key(with_key(Value::string("REPLACE_WITH_UPDATER_PUBLIC_KEY"))));
    EXPECT_FALSE(has_updater_key(with_key(Value::string(""))));
    EXPECT_FALSE(has_updater_key(with_key(Value::integer(5))));
    EXPECT_FALSE(has_updater_key(config_with(Value::object({}))));
    EXPECT_FALSE(has_updater_key(config_with(std::nullopt)));
}

}  // namespace
