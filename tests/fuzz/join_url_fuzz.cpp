// Links of the application's scheme and the opened-link payloads that carry them: whatever the
// text, the answer is the web client's address, with a call code or without, or none.
#include "build_settings.h"
#include "fuzz.h"
#include "urls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = fuzz::text(data, size);
    const std::string_view web = plenvak::build::web_url;

    for (auto target : {plenvak::join_url(input), plenvak::deep_link_target(std::string(input))}) {
        if (!target) continue;
        fuzz::check(target->starts_with(web), "only the web client's address", *target);
        auto url = platform::parse_url(*target);
        fuzz::check(url && plenvak::is_app_origin(*url), "a service page", *target);
    }
    if (auto url = platform::parse_url(input)) {
        (void)plenvak::navigation_decision(*url);
        (void)plenvak::new_window_decision(*url);
    }
    return 0;
}
