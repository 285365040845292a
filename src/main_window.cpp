#include "main_window.h"

#include "setup.h"
#include "start_page.h"

namespace plenvak {

platform::WindowAttributes main_window_attributes(const std::string& start_address) {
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
    return a;
}

}  // namespace plenvak
