#pragma once
// Telling the user of a pending update, installing it outside calls, and the tray's item.
#include "platform/facilities/dialog.h"
#include "updater/updater_io.h"

namespace platform {
class App;
}

namespace plenvak {

struct Upd;

inline constexpr std::chrono::seconds remind_period{20};

// Forever: every 20 s, notify_ready.
void remind_ready(platform::App& app);
void notify_ready(Upd& upd, const UpdaterIo& io);
void on_ready_answer(Upd& upd, const UpdaterIo& io, const platform::DialogAnswer& answer);
// Hands install_pending to io.run_install: the one way the answer and the tray start one.
void start_install(Upd& upd, const UpdaterIo& io);
// Takes the pending update and installs it, then restarts; off the GUI thread.
void install_pending(Upd& upd, const UpdaterIo& io);
void refresh_update_item(Upd& upd, const UpdaterIo& io);
// The tray's "update" item was clicked.
void on_update_item(Upd& upd, const UpdaterIo& io);
void on_update_item(platform::App& app);

}  // namespace plenvak
