#pragma once
// The main window's first page: the local start page, told where to hand over.
#include <string>
#include <string_view>

namespace plenvak {

// Percent-encodes every byte but A-Z a-z 0-9 - _ . ~ (upper-case hex).
std::string encode_component(std::string_view text);

// "index.html?next=" and the encoded start address, relative to the local pages.
std::string start_page_address(std::string_view start_address);

}  // namespace plenvak
