#pragma once
// Pages are stored as brotli streams and decompressed when a window asks for them.
#include <cstdint>
#include <string_view>
#include <vector>

namespace plenvak::gen {

// Best compression; the result is decoded again and compared, so a broken stream fails the
// build rather than the page.
std::vector<uint8_t> brotli_compress(std::string_view plain, std::string_view what);

}  // namespace plenvak::gen
