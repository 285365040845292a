#pragma once
// Who asked the engine for a request: the rules that tell a window's top document from the
// frames inside it, by origin, on plain values. The engine's signal handlers hand them what
// the engine says (the request's Referer, the frames' reports of their origin) and act on
// the answer.
#include <optional>
#include <string_view>

#include "platform/util/url.h"

namespace platform {

// Two web addresses (http or https, with a host) of one origin: scheme, host and port. An
// address of any other scheme shares its origin with nothing, itself included.
bool same_origin(const Url& a, const Url& b);

// Whether a navigation or new-window request counts as the top document's (or a frame's of
// its origin, which can act as the document anyway). The engine names the document that asked
// only in the request's Referer: that document's address, or its origin alone, which no page
// can make another origin's. It sends none for other schemes (mailto:), by the page's referrer
// policy, or from an opaque origin: then the request counts as the top document's only while
// no frame of another origin has loaded in it. `top` is the committed top document.
bool asked_by_top_document(std::optional<std::string_view> referer, const std::optional<Url>& top,
                           bool foreign_frame);

// A frame reported its origin (as location.origin reads it; "null" when opaque): true when it
// is not the top document's origin, or there is no top document to compare with.
bool frame_is_foreign(std::string_view reported_origin, const std::optional<Url>& top);

// The document a download came from: the one its Referer names, or, for a blob: address sent
// without one, the origin that made the blob. None when neither tells.
std::optional<Url> download_source(const Url& address, std::optional<std::string_view> referer);

}  // namespace platform
