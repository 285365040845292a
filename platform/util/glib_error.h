#pragma once
// GLib's errors as text.
#include <glib.h>

#include <string>
#include <string_view>

namespace platform {

// The error's message, or `fallback` when there is none; frees the error.
std::string take_error(GError* error, std::string_view fallback = "unknown error");

}  // namespace platform
