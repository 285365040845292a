#include "toast/toast_commands.h"

#include <string>
#include <utility>

#include "platform/facilities/notification.h"
#include "platform/util/json.h"
#include "platform/webview/command_args.h"
#include "platform/webview/window.h"
#include "setup.h"
#include "toast/popup_timer.h"
#include "toast/popups.h"
#include "visibility.h"

namespace plenvak {

namespace json = platform::json;

namespace {

// The answers are views of string literals, so they may be returned freely.
constexpr std::string_view shown = "shown";
constexpr std::string_view front = "front";
constexpr std::string_view native = "native";

// Visible, not minimised and focused. A query that fails counts against being in front, but a
// failed minimised query reads as not minimised.
bool main_in_front(platform::App& app) {
    auto main = app.window(main_label);
    if (!main) return false;
    auto visible = main->is_visible();
    if (!visible || !*visible) return false;
    auto minimized = main->is_minimized();
    if (minimized && *minimized) return false;
    auto focused = main->is_focused();
    return focused && *focused;
}

// A card in the popup window is seen only while its page is there (the web process it shares
// may have ended) and the desktop has not minimised the window.
bool cards_seen(platform::Window& toasts) {
    auto live = toasts.has_live_page();
    if (!live || !*live) return false;
    auto minimized = toasts.is_minimized();
    return minimized && !*minimized;
}

std::string_view notify_instead(platform::App& app, const Item& item) {
    // The outcome of the send is not the page's concern.
    (void)app.require_facility<platform::Notifications>().show(item.title, item.body);
    return native;
}

}  // namespace

PushRoute push_route(bool in_front, bool window_failed, bool cards_seen) {
    if (in_front) return PushRoute::Front;
    if (window_failed || !cards_seen) return PushRoute::Native;
    return PushRoute::Card;
}

std::string_view push_popup(platform::App& app, Item item) {
    const bool in_front = main_in_front(app);
    bool failed = false;
    if (!in_front) failed = with_popups([](const Popups& p) { return p.window_failed; });
    auto toasts = in_front || failed ? nullptr : app.window(toasts_label);
    const bool seen = toasts && cards_seen(*toasts);
    switch (push_route(in_front, failed, seen)) {
        case PushRoute::Front:
            return front;
        case PushRoute::Native:
            return notify_instead(app, item);
        case PushRoute::Card:
            break;
    }
    with_popups([&](Popups& popups) { add_popup(popups.items, item, PopupClock::now()); });
    if (!publish_popups(app)) {
        // The popup window went away since it was looked up: nothing is left to show them in.
        with_popups([](Popups& popups) { popups.items.clear(); });
        return notify_instead(app, item);
    }
    const bool was_running =
        with_popups([](Popups& popups) { return std::exchange(popups.timer_running, true); });
    if (!was_running) start_popup_timer(app);
    return shown;
}

void toast_push(platform::Invoke& call) {
    auto item = platform::arg_record(call, "item", item_record());
    if (!item) return call.reject(item.error());
    // push_popup gives a bare word; quoting makes it a JSON string, as resolve gets JSON text in
    // the other commands too.
    call.resolve(json::quote(push_popup(*call.app, std::move(*item))));
}

void toast_list(platform::Invoke& call) {
    call.resolve(write_popup_items(snapshot_popups()));
}

void toast_click(platform::Invoke& call) {
    auto tag = platform::arg_string(call, "tag");
    if (!tag) return call.reject(tag.error());
    platform::App& app = *call.app;
    // The card goes first, then the main window is shown, and only then is its page told which tag
    // was clicked. Without a main window the event is skipped and the call still resolves.
    remove_popup(app, *tag);
    show_main_window(app);
    if (auto main = app.window(main_label)) {
        (void)main->eval(
            "window.dispatchEvent(new CustomEvent('plenvak-popup-click',{detail:{tag:" +
            json::quote(*tag) + "}}))");
    }
    call.resolve("null");
}

void toast_close(platform::Invoke& call) {
    auto tag = platform::arg_string(call, "tag");
    if (!tag) return call.reject(tag.error());
    remove_popup(*call.app, *tag);
    call.resolve("null");
}

void toast_hover(platform::Invoke& call) {
    auto on = platform::arg_bool(call, "on");
    if (!on) return call.reject(on.error());
    with_popups([&](Popups& popups) { popups.hovered = *on; });
    call.resolve("null");
}

}  // namespace plenvak
