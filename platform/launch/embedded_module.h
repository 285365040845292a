#pragma once
// Loading a shared object that the program carries inside its own file, so that the program
// stays one file and what it needs is loaded only when it is needed.
#include <span>
#include <string>

#include "platform/util/result.h"

namespace platform {

// Loads `image` (a whole shared object) as the module `name` and returns its handle for
// dlsym. The image's pages of the program file are given back once it is loaded.
Result<void*> open_embedded_module(std::span<const unsigned char> image, const std::string& name);

}  // namespace platform
