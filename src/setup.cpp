#include "setup.h"

#include <algorithm>

#include "build_settings.h"
#include "keep_on_screen.h"
#include "main_window.h"
#include "settings.h"
#include "state.h"
#include "updater/upd.h"

namespace plenvak {

bool started_hidden(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--minimized") != args.end();
}

platform::Result<void> setup_app(platform::App& app) {
    Settings settings = load_settings(settings_path(app.config_dir()));
    app.manage(std::make_shared<Upd>());
    app.manage(std::make_shared<State>(std::move(settings)));
    const bool hidden = started_hidden(app.args());
    const std::string start_address(build::web_url);

    auto built = app.create_window(main_window_attributes(start_address));
    if (!built) return platform::err(built.error());
    platform::Window& main = **built;
    keep_on_screen(main);
    if (main.set_background_color(main_window_background)) {
        (void)main.set_webview_background_color(main_window_background);
    }
    if (!hidden) {
        (void)main.show();
        (void)main.set_focus();
    }
    return {};
}

}  // namespace plenvak
