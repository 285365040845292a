#pragma once
// Standard base64 with padding, as update feeds carry keys and signatures and pages carry raw
// bytes: shared by the unit, fuzz and end-to-end tests.
#include <glib.h>

#include <string>
#include <string_view>

namespace tests {

inline std::string base64(std::string_view bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out = text;
    g_free(text);
    return out;
}

}  // namespace tests
