#pragma once
// The popup commands: `toast_push` from the main window's pages, the other four from the popup
// page. All run on the GUI thread; each reads its arguments first, and an argument that cannot
// be read is the answer and changes nothing.
#include <string_view>

#include "platform/core/app.h"
#include "platform/webview/invoke.h"
#include "toast/item.h"

namespace plenvak {

// Where a pushed item goes.
enum class PushRoute {
    Front,   // the main window is in front: nothing happens
    Native,  // no popup window in which a card is seen: a desktop notification
    Card,    // a card in the popup window
};
// `cards_seen`: the popup window exists, its page is loaded and the desktop has not minimised
// it.
PushRoute push_route(bool main_in_front, bool window_failed, bool cards_seen);

// Puts the item where it belongs and answers "shown", "front" or "native".
std::string_view push_popup(platform::App& app, Item item);

void toast_push(platform::Invoke& call);
void toast_list(platform::Invoke& call);
void toast_click(platform::Invoke& call);
void toast_close(platform::Invoke& call);
void toast_hover(platform::Invoke& call);

}  // namespace plenvak
