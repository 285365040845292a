/*
 * Compares addresses by origin to tell who asked for a navigation or a download. Both callers'
 * questions end in same_origin, and an address that cannot be parsed matches nothing.
 */
#include "platform/webview/page_origin.h"

#include <string>

namespace platform {

bool same_origin(const Url& a, const Url& b) {
    const bool web = (a.scheme == "https" || a.scheme == "http") && a.host;
    return web && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool asked_by_top_document(std::optional<std::string_view> referer, const std::optional<Url>& top,
                           bool foreign_frame) {
    if (!referer) return !foreign_frame;
    auto from = parse_url(*referer);
    return from && top && same_origin(*from, *top);
}

bool frame_is_foreign(std::string_view reported_origin, const std::optional<Url>& top) {
    auto frame = parse_url(reported_origin);
    return !frame || !top || !same_origin(*frame, *top);
}

std::optional<Url> download_source(const Url& address, std::optional<std::string_view> referer) {
    // A Referer that is present decides alone: if it cannot be parsed the source is unknown, and
    // the blob rule below is not tried.
    if (referer) return parse_url(*referer);
    // A blob's address carries the origin that made it: blob:https://host/uuid.
    if (address.scheme == "blob") return parse_url(address.path);
    return std::nullopt;
}

}  // namespace platform
