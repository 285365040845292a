#pragma once
// Bytes from outside (arguments, paths, page texts) as the UTF-8 text that buses and desktop
// files require.
#include <string>
#include <string_view>

namespace platform {

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string valid_text(std::string_view bytes);

}  // namespace platform
