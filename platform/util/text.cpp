/*
 * GLib returns a newly allocated repaired string, which is copied and then freed.
 */
#include "platform/util/text.h"

#include <glib.h>

namespace platform {

std::string valid_text(std::string_view bytes) {
    gchar* text = g_utf8_make_valid(bytes.data(), gssize(bytes.size()));
    std::string out = text;
    g_free(text);
    return out;
}

}  // namespace platform
