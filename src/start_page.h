#pragma once
// The main window's first page: the local start page, told where to hand over.
#include <optional>
#include <string>
#include <string_view>

#include "platform/util/url.h"

namespace plenvak {

// Percent-encodes every byte but A-Z a-z 0-9 - _ . ~ (upper-case hex).
std::string encode_component(std::string_view text);

// "index.html?next=" and the encoded start address, relative to the local pages. A paced start
// page ("&wait=1") waits its retry time before it first asks for the service, so that a page
// that keeps crashing comes back no faster than that.
std::string start_page_address(std::string_view start_address, bool paced = false);

// The same as an absolute address under the local pages' origin.
platform::Url start_page_url(std::string_view start_address, bool paced = false);

// The `next` of an address of the start page, decoded as the page reads it (URLSearchParams);
// none for any other address, or a start page without one.
std::optional<std::string> start_page_next(const platform::Url& url);

}  // namespace plenvak
