#pragma once
// Loading a shared object that the program carries inside its own file, so that the program
// stays one file and what it needs is loaded only when it is needed.
#include <span>
#include <string>

#include "platform/util/result.h"

namespace platform {

// Loads `image` (a whole shared object) as the module `name` and returns its handle for
// dlsym.
Result<void*> open_embedded_module(std::span<const unsigned char> image, const std::string& name);
// Gives the whole pages of an image in the program's read-only data back to the program file
// once it has been loaded: they are never read again. Only for such an image; other memory
// would lose its contents.
void give_back_pages(std::span<const unsigned char> image);

}  // namespace platform
