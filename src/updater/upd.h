#pragma once
// The updater's managed state, created empty at set-up.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "platform/facilities/updater_feed.h"

namespace plenvak {

// A downloaded update whose signature has been verified, waiting to be installed.
struct Pending {
    platform::Update update;
    std::string bytes;
};

struct Upd {
    std::mutex pending_mu;
    std::optional<Pending> pending;
    std::mutex dialog_shown_for_mu;
    std::string dialog_shown_for;
    std::mutex notice_shown_for_mu;
    std::string notice_shown_for;
    std::mutex update_item_mu;
    std::optional<std::string> update_item;  // the tray item's id while the tray holds it
    std::atomic<bool> in_call{false};
    std::atomic<bool> busy{false};
};

// The pending update's version, none when nothing is pending; under the lock, alone.
inline std::optional<std::string> pending_version(Upd& upd) {
    std::lock_guard lock(upd.pending_mu);
    if (!upd.pending) return std::nullopt;
    return upd.pending->update.version;
}

}  // namespace plenvak
