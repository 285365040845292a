/*
 * Decides whether a starting download may reach a window's handler: each check that fails ends in
 * nullopt, and the suggested name stays empty until the response supplies one.
 */
#include "platform/webview/download_policy.h"

#include "platform/webview/page_origin.h"

namespace platform {

std::optional<DownloadRequest> offered_download(const DownloadStart& start) {
    if (!start.window_handles || !start.document) return std::nullopt;
    auto url = parse_url(start.address);
    if (!url) return std::nullopt;
    auto from = download_source(*url, start.referer);
    if (!from || !same_origin(*from, *start.document)) return std::nullopt;
    return DownloadRequest{std::move(*url), *start.document, {}};
}

}  // namespace platform
