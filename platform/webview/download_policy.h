#pragma once
// Which downloads a window's handler is offered: only those that its top document (or a frame
// of that origin) started. Every other download is cancelled before it asks for a place.
#include <optional>
#include <string>
#include <string_view>

#include "platform/util/url.h"

namespace platform {

// A download that a window's top document started.
struct DownloadRequest {
    Url url;                     // what is downloaded
    Url page;                    // the top document that asked for it
    std::string suggested_name;  // the engine's base name for it, from the response
};

// What the engine tells of a download as it starts.
struct DownloadStart {
    // The download's web view is one of the application's windows and that window has a
    // download handler.
    bool window_handles = false;
    std::optional<Url> document;             // that window's committed top document
    std::string_view address;                // what the request asks for
    std::optional<std::string_view> referer;  // the request's Referer, when it has one
};

// The request to hand to the window's handler, or none to cancel the download: the window
// must handle downloads, have a top document, and the download come from that document's
// origin (a data: address, or a request that names no document, never does).
std::optional<DownloadRequest> offered_download(const DownloadStart& start);

}  // namespace platform
