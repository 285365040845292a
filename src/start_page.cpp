#include "start_page.h"

#include <algorithm>

#include "platform/core/assets.h"

namespace plenvak {

std::string encode_component(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that bytes from 0x80 up give valid table indexes: 0xC3 splits into 12 and 3 and
    // becomes "%C3".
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

namespace {

// The local pages' root; it always parses, its origin being fixed.
const platform::Url& local_root() {
    static const platform::Url root =
        *platform::parse_url(std::string(platform::local_origin) + "/");
    return root;
}

}  // namespace

platform::Url start_page_url(std::string_view start_address, bool paced) {
    // The relative part is percent-encoded, so it parses too.
    return *platform::parse_url(start_page_address(start_address, paced), &local_root());
}

std::optional<std::string> start_page_next(const platform::Url& url) {
    const platform::Url& root = local_root();
    if (url.scheme != root.scheme || url.host != root.host || url.path != "/index.html" ||
        !url.query)
        return std::nullopt;
    std::string_view query = *url.query;
    while (!query.empty()) {
        const size_t end = std::min(query.find('&'), query.size());
        std::string_view pair = query.substr(0, end);
        query.remove_prefix(std::min(end + 1, query.size()));
        if (!pair.starts_with("next=")) continue;
        std::string value(pair.substr(5));
        for (char& c : value)
            if (c == '+') c = ' ';
        return platform::percent_decode(value);
    }
    return std::nullopt;
}

}  // namespace plenvak
