#include "toast/popups.h"

#include <algorithm>
#include <mutex>

#include "platform/webview/window.h"

namespace plenvak {

void detail::run_locked(const std::function<void(Popups&)>& fn) {
    // Never destroyed: the timer thread may still hold them while the process exits.
    static std::mutex* mu = new std::mutex;
    static Popups* state = new Popups;
    std::lock_guard lock(*mu);
    fn(*state);
}

std::vector<Item> snapshot_popups() {
    return with_popups([](const Popups& popups) {
        std::vector<Item> items;
        items.reserve(popups.items.size());
        for (const Toast& t : popups.items) items.push_back(t.item);
        return items;
    });
}

void add_popup(std::vector<Toast>& items, Item item, PopupClock::time_point now) {
    remove_tag(items, item.tag);
    // Computed before the item is moved into the list.
    const auto expires_at = now + display_time(item.ttl);
    items.insert(items.begin(), Toast{std::move(item), expires_at});
    // New items enter at the front, so the cut drops the oldest: a fourth tag pushes out the
    // first.
    if (items.size() > max_popups) items.resize(max_popups);
}

bool remove_tag(std::vector<Toast>& items, std::string_view tag) {
    return std::erase_if(items, [&](const Toast& t) { return t.item.tag == tag; }) > 0;
}

bool expire_popups(std::vector<Toast>& items, PopupClock::time_point now) {
    return std::erase_if(items, [&](const Toast& t) { return t.expires_at <= now; }) > 0;
}

void hold_popups(std::vector<Toast>& items, PopupClock::time_point now) {
    // Taking the later time means a hold never shortens a popup's life: with 1 second left it gets
    // 3, with 10 left it keeps 10.
    for (Toast& t : items) t.expires_at = std::max(t.expires_at, now + hover_hold);
}

namespace {

void publish_now(platform::Window& toasts) {
    const std::vector<Item> items = snapshot_popups();
    if (items.empty()) {
        (void)toasts.hide();
        return;
    }
    // Shown on every publish, whether or not the event reached the page.
    toasts.app().emit_to(toasts.label(), "toast-list", write_popup_items(items));
    (void)toasts.show();
}

}  // namespace

bool publish_popups(platform::App& app) {
    auto toasts = app.window(toasts_label);
    if (!toasts) return false;
    if (app.on_gui_thread()) {
        publish_now(*toasts);
    } else {
        app.post([&app] {
            // Looked up again because the window may have gone before the posted call runs; the
            // true returned below only means it existed at the first look.
            if (auto w = app.window(toasts_label)) publish_now(*w);
        });
    }
    return true;
}

void remove_popup(platform::App& app, std::string_view tag) {
    with_popups([&](Popups& popups) { remove_tag(popups.items, tag); });
    publish_popups(app);
}

}  // namespace plenvak
