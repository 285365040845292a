// The URL parser on any bytes: first line a base, the rest a reference to resolve against it (or
// parsed alone). A URL that parses serialises to an address that parses back to itself.
#include "fuzz.h"
#include "platform/util/url.h"

using platform::parse_url;

namespace {

void check_stable(const platform::Url& url) {
    std::string href = url.href();
    auto again = parse_url(href);
    fuzz::check(bool(again), "the serialised URL parses", href);
    fuzz::check(again->href() == href, "serialising is stable", href);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = fuzz::text(data, size);
    auto [first, rest] = fuzz::split_line(input);

    if (auto url = parse_url(input)) check_stable(*url);
    if (auto base = parse_url(first)) {
        check_stable(*base);
        if (auto url = parse_url(rest, &*base)) check_stable(*url);
    }
    for (bool special : {true, false}) {
        if (auto host = platform::parse_host(first, special)) {
            fuzz::check(platform::parse_host(*host, special) == host, "a host reads back", *host);
        }
    }
    (void)platform::percent_decode(input);
    return 0;
}
