#include "toast/popup_timer.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "toast/popups.h"

namespace plenvak {

void popup_timer(platform::App& app) {
    pthread_setname_np(pthread_self(), "popup-timer");
    for (;;) {
        std::this_thread::sleep_for(popup_tick);
        bool removed = false;
        bool empty = false;
        with_popups([&](Popups& popups) {
            const auto now = PopupClock::now();
            if (popups.hovered) {
                // Nothing leaves while the pointer is over the list, and nothing is sent.
                hold_popups(popups.items, now);
            } else {
                removed = expire_popups(popups.items, now);
            }
            empty = popups.items.empty();
        });
        if (removed) publish_popups(app);
        if (!empty) continue;
        // Ending and clearing the flag under one hold: a push that saw the flag set finds this
        // thread going on, one that finds it clear starts a new timer.
        const bool ended = with_popups([](Popups& popups) {
            if (!popups.items.empty()) return false;
            popups.timer_running = false;
            return true;
        });
        if (ended) return;
    }
}

void start_popup_timer(platform::App& app) {
    try {
        std::thread(popup_timer, std::ref(app)).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "failed to start the popup timer: %s\n", e.what());
        std::abort();
    }
}

}  // namespace plenvak
