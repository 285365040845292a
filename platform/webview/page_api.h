#pragma once
// Scripts of the framework that run in pages.
#include <string_view>

namespace platform {

// Defines the page API object `__SHELL__` (core.invoke, core.Channel, event.listen) in the
// page's world. The first script of every top-level document.
std::string_view page_api_script();

// Runs in the framework's own script world: takes the page's calls and posts them, with the
// document's own address, to the message handler that only this world can reach.
std::string_view relay_script();

}  // namespace platform
