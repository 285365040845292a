#pragma once
// The default window icon: a PNG decoded at build time into raw pixels.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace plenvak::gen {

inline constexpr uint32_t icon_size = 32;

// 32 x 32 pixels, RGBA with straight alpha, rows top to bottom (4,096 bytes). Any other size
// fails the build.
std::vector<uint8_t> decode_icon(const std::filesystem::path& png);

}  // namespace plenvak::gen
