#pragma once
// The process-wide list of popups behind one lock, the rules by which it changes, and how it
// reaches the popup window.
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/app.h"
#include "toast/item.h"

namespace plenvak {

inline constexpr const char* toasts_label = "toasts";
inline constexpr size_t max_popups = 3;

using PopupClock = std::chrono::steady_clock;

// A popup in the list: the item and the moment after which the timer removes it.
struct Toast {
    Item item;
    PopupClock::time_point expires_at;
};

struct Popups {
    std::vector<Toast> items;    // newest first, never more than max_popups, tags unique
    bool hovered = false;        // the pointer is over the popup list
    bool timer_running = false;  // a popup timer thread is alive
    bool window_failed = false;  // the popup window could not be built; never cleared
};

// The state under its lock, created empty on first use. Held only to read or change the state.
struct PopupsGuard {
    std::unique_lock<std::mutex> lock;
    Popups& state;
    Popups* operator->() const { return &state; }
};
PopupsGuard lock_popups();

// Every item, newest first, copied under the lock.
std::vector<Item> snapshot_popups();

// ---- the list's rules, on plain values ----

// The item at the head with its display time from now; the one with the same tag and those
// beyond the last place are gone.
void add_popup(std::vector<Toast>& items, Item item, PopupClock::time_point now);
// Removes every popup with this tag (compared byte for byte); true when one was there.
bool remove_tag(std::vector<Toast>& items, std::string_view tag);
// Removes every popup whose time is up at `now`, keeping the order; true when one was removed.
bool expire_popups(std::vector<Toast>& items, PopupClock::time_point now);
// While the pointer is over the list: every popup keeps at least `hover_hold` from now.
inline constexpr std::chrono::seconds hover_hold{3};
void hold_popups(std::vector<Toast>& items, PopupClock::time_point now);

// ---- the popup window ----

// Sends the list to the popup window and shows it, or hides it when the list is empty; false
// when there is no popup window. From another thread the whole of it (the snapshot included)
// runs later on the GUI thread, so the window always ends with the list's latest state.
bool publish_popups(platform::App& app);

// Removes every popup with this tag and publishes, also when none was there.
void remove_popup(platform::App& app, std::string_view tag);

}  // namespace plenvak
