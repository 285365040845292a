#include "toast/toast_window.h"

#include <cstdio>

#include "setup.h"
#include "toast/popups.h"

namespace plenvak {

platform::WindowAttributes toast_window_attributes() {
    platform::WindowAttributes a;
    a.label = toasts_label;
    a.url = "toast.html";
    a.title = "Plenvak notification";
    // One card between the list's paddings: 12 + 84 + 12.
    a.width = 360;
    a.height = 108;
    a.resizable = false;
    // Only the program hides it: a card minimised or closed away is a popup nobody sees.
    a.closable = false;
    a.minimizable = false;
    a.maximizable = false;
    a.visible = false;
    a.transparent = true;
    a.decorations = false;
    a.always_on_top = true;
    a.focus = false;
    a.theme = platform::Theme::Dark;
    a.skip_taskbar = true;
    // Hidden nearly all day: a web process of its own would cost as much as the card is small.
    a.share_process_with = main_label;
    // The main window's web process went, and this page with it: the page asks for the list
    // again once it is back.
    a.on_page_gone = [](platform::Window& toasts, const platform::PageGone&) {
        (void)toasts.reload();
    };
    return a;
}

void build_toast_window(platform::App& app) {
    auto built = app.create_window(toast_window_attributes());
    if (!built) {
        std::fprintf(stderr, "toast window: %s\n", built.error().c_str());
        with_popups([](Popups& popups) { popups.window_failed = true; });
    }
}

}  // namespace plenvak
