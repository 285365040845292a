#include "page_recovery.h"

#include <algorithm>

#include "platform/core/assets.h"
#include "urls.h"

namespace plenvak {

bool note_crash(CrashHistory& history, CrashClock::time_point now) {
    auto& recent = history.recent;
    while (!recent.empty() && now - recent.front() >= crash_period) recent.pop_front();
    recent.push_back(now);
    return recent.size() < crash_burst;
}

namespace {

// The start page's `next`, decoded as the page reads it (URLSearchParams).
std::optional<std::string> next_of(const platform::Url& start_page) {
    if (!start_page.query) return std::nullopt;
    std::string_view query = *start_page.query;
    while (!query.empty()) {
        const size_t end = std::min(query.find('&'), query.size());
        std::string_view pair = query.substr(0, end);
        query.remove_prefix(std::min(end + 1, query.size()));
        if (!pair.starts_with("next=")) continue;
        std::string value(pair.substr(5));
        for (char& c : value)
            if (c == '+') c = ' ';
        return platform::percent_decode(value);
    }
    return std::nullopt;
}

bool is_start_page(const platform::Url& url) {
    auto origin = platform::parse_url(std::string(platform::local_origin) + "/");
    return origin && url.scheme == origin->scheme && url.host == origin->host &&
           url.path == "/index.html";
}

}  // namespace

std::string resume_address(const std::optional<platform::Url>& document,
                           std::string_view web_url) {
    if (document && is_app_origin(*document)) return document->href();
    if (document && is_start_page(*document)) {
        // The start page hands over only to the service's pages; it would open the web client
        // for anything else.
        if (auto next = next_of(*document))
            if (auto url = platform::parse_url(*next); url && is_app_origin(*url))
                return url->href();
    }
    return std::string(web_url);
}

}  // namespace plenvak
