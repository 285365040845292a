#pragma once
// The process-wide list of popups behind one lock, the rules by which it changes, and how it
// reaches the popup window.
#include <chrono>
#include <string>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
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

// Runs `fn` on the state under its lock (created empty on first use) and answers what `fn`
// answers, which is a value: the state is reachable only inside `fn`, so nothing of it
// outlives the lock. `fn` only reads or changes the state; it never publishes, looks a window
// up or takes the lock again.
template <class F>
auto with_popups(F&& fn);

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

// ---- the lock ----

namespace detail {
// Holds the lock around fn; the state and its lock live in popups.cpp alone.
void run_locked(const std::function<void(Popups&)>& fn);
}  // namespace detail

template <class F>
auto with_popups(F&& fn) {
    using R = std::invoke_result_t<F&, Popups&>;
    static_assert(!std::is_reference_v<R> && !std::is_pointer_v<R>,
                  "nothing of the popup state may leave its lock");
    if constexpr (std::is_void_v<R>) {
        detail::run_locked([&](Popups& popups) { fn(popups); });
    } else {
        std::optional<R> out;
        detail::run_locked([&](Popups& popups) { out.emplace(fn(popups)); });
        return std::move(*out);
    }
}

}  // namespace plenvak
