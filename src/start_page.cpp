#include "start_page.h"

#include "platform/core/assets.h"

namespace plenvak {

std::string encode_component(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == '~';
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string start_page_address(std::string_view start_address, bool paced) {
    return "index.html?next=" + encode_component(start_address) + (paced ? "&wait=1" : "");
}

platform::Url start_page_url(std::string_view start_address, bool paced) {
    // Both parse: the origin is fixed, and the relative part is percent-encoded.
    const auto origin = platform::parse_url(std::string(platform::local_origin) + "/");
    return *platform::parse_url(start_page_address(start_address, paced), &*origin);
}

}  // namespace plenvak
