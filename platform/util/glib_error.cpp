/*
 * Copies a GError's message into a string, then frees the error it owns.
 */
#include "platform/util/glib_error.h"

namespace platform {

std::string take_error(GError* error, std::string_view fallback) {
    std::string message = error ? error->message : std::string(fallback);
    if (error) g_error_free(error);
    return message;
}

}  // namespace platform
