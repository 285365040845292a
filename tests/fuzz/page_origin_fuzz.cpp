// The page-origin rules and the download policy on any bytes: the first line the top
// document's address, the second a Referer (none when the line is missing), the rest a
// request's address or a frame's reported origin. Whatever they say, nothing of another origin
// passes as the top document's.
#include "fuzz.h"
#include "platform/webview/download_policy.h"
#include "platform/webview/page_origin.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = fuzz::text(data, size);
    auto [top_text, rest] = fuzz::split_line(input);
    const bool has_referer = rest.data() != nullptr;
    auto [referer_text, address] = fuzz::split_line(rest);
    std::optional<std::string_view> referer;
    if (has_referer) referer = referer_text;

    const std::optional<Url> top = parse_url(top_text);
    const std::optional<Url> from = referer ? parse_url(*referer) : std::nullopt;
    const std::optional<Url> other = parse_url(address);

    if (top) {
        fuzz::check(same_origin(*top, *top) == (top->scheme == "https" || top->scheme == "http"),
                    "a web address is its own origin", top_text);
        if (other)
            fuzz::check(same_origin(*top, *other) == same_origin(*other, *top),
                        "same_origin is symmetric", input);
    }
    for (bool foreign : {false, true}) {
        bool asked = asked_by_top_document(referer, top, foreign);
        if (referer)
            fuzz::check(asked == (from && top && same_origin(*from, *top)),
                        "a Referer decides by its origin alone", input);
        else
            fuzz::check(asked == !foreign, "without a Referer a foreign frame decides", input);
    }
    bool foreign = frame_is_foreign(address, top);
    fuzz::check(foreign == !(other && top && same_origin(*other, *top)),
                "a frame of the top's origin is its own", input);

    for (bool handles : {false, true}) {
        DownloadStart start{handles, top, address, referer};
        auto offered = offered_download(start);
        if (!offered) continue;
        fuzz::check(handles && top && other, "offered only to a window with a document", input);
        fuzz::check(offered->page.href() == top->href(), "the page is the top document", input);
        auto source = download_source(offered->url, referer);
        fuzz::check(source && same_origin(*source, *top), "offered from the top's origin", input);
        fuzz::check(offered->url.scheme != "data", "a data address is never offered", input);
    }
    return 0;
}
