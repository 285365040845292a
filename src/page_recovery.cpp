#include "page_recovery.h"

#include "start_page.h"
#include "urls.h"

namespace plenvak {

bool note_crash(CrashHistory& history, CrashClock::time_point now) {
    auto& recent = history.recent;
    while (!recent.empty() && now - recent.front() >= crash_period) recent.pop_front();
    recent.push_back(now);
    return recent.size() < crash_burst;
}

std::string resume_address(const std::optional<platform::Url>& document, std::string_view web_url) {
    if (document && is_app_origin(*document)) return document->href();
    // The start page hands over only to the service's pages; it would open the web client for
    // anything else.
    if (auto next = document ? start_page_next(*document) : std::nullopt)
        if (auto url = platform::parse_url(*next); url && is_app_origin(*url)) return url->href();
    return std::string(web_url);
}

}  // namespace plenvak
