#include "main_window.h"

#include <cstdio>
#include <memory>

#include "bridge.h"
#include "build_settings.h"
#include "downloads.h"
#include "page_recovery.h"
#include "setup.h"
#include "start_page.h"
#include "urls.h"

namespace plenvak {

namespace {

// Back to the start page, whose probe and hand-over bring the service's page back where the
// window was; in a crash loop the start page's own retry sets the pace.
void recover_main_page(platform::Window& main, CrashHistory& crashes,
                       const platform::PageGone& gone) {
    const bool at_once = note_crash(crashes, CrashClock::now());
    std::fprintf(stderr, "main: the page's web process ended%s; back to the start page%s\n",
                 gone.memory_limit ? " (memory limit)" : "", at_once ? "" : ", paced");
    (void)main.navigate(start_page_url(resume_address(gone.document, build::web_url), !at_once));
}

}  // namespace

platform::WindowAttributes main_window_attributes(platform::App& app,
                                                  const std::string& start_address) {
    platform::WindowAttributes a;
    a.label = main_label;
    a.url = start_page_address(start_address);
    a.title = "Plenvak";
    a.width = 1280;
    a.height = 800;
    a.min_width = 900;
    a.min_height = 560;
    a.visible = false;
    a.theme = platform::Theme::Dark;
    a.init_scripts = {std::string(bridge_script())};
    a.on_navigation = [&app](const platform::Url& url, const platform::NavigationSource& from) {
        return allow_navigation(app, url, from);
    };
    a.on_new_window = [&app](const platform::Url& url, const platform::NavigationSource& from) {
        on_new_window(app, url, from);
    };
    a.on_download = download_destination;
    a.on_page_gone = [crashes = std::make_shared<CrashHistory>()](
                         platform::Window& main, const platform::PageGone& gone) {
        recover_main_page(main, *crashes, gone);
    };
    // Calls need the microphone and the camera, but only the service's own pages get them.
    a.media = true;
    a.on_media_request = [](const platform::Url& page) { return is_app_origin(page); };
    // The start page's spinner must not hold up the web client's first layout.
    a.plain_local_start = true;
    // The hand-over to the web client is the window's one move to another site, and the
    // start page's probe asks the web client's host first of all.
    a.one_process = true;
    a.prefetch_hosts = {std::string(build::web_host)};
    return a;
}

}  // namespace plenvak
