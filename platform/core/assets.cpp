/*
 * Serves the embedded pages: serve_asset() turns a request URL into candidate keys and asks an
 * AssetStore for each until one yields a body. EmbeddedAssets is such a store; it searches its
 * table and decompresses the stream it finds on each get(), keeping no decoded copy.
 */
#include "platform/core/assets.h"

#include <brotli/decode.h>

#include <memory>

#include "platform/util/url.h"

namespace platform {
namespace {

// One whole brotli stream, nothing after it; any fault (corrupt, truncated, trailing bytes)
// is none.
std::optional<std::string> brotli_decode(std::span<const uint8_t> in) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    std::string out;
    const uint8_t* next_in = in.data();
    size_t avail_in = in.size();
    uint8_t buffer[16384];
    while (true) {
        uint8_t* next_out = buffer;
        size_t avail_out = sizeof buffer;
        BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                              &avail_out, &next_out, nullptr);
        // Each round adds only what the decoder wrote: 40000 bytes can arrive as 16384, 16384 and
        // 7232.
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            if (avail_in != 0) return std::nullopt;
            return out;
        }
        // The whole input was given at once, so a request for more input means a truncated stream.
        if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
    }
}

std::string make_key(std::string_view path) {
    return path.starts_with('/') ? std::string(path) : "/" + std::string(path);
}

}  // namespace

std::optional<std::string> EmbeddedAssets::get(std::string_view key) const {
    std::string wanted = make_key(key);
    for (const auto& asset : table_) {
        // The first matching key decides; if its stream does not decode, the search ends with
        // none.
        if (asset.key == wanted) return brotli_decode(asset.brotli);
    }
    return std::nullopt;
}

std::vector<std::pair<std::string_view, std::span<const uint8_t>>> EmbeddedAssets::iter() const {
    std::vector<std::pair<std::string_view, std::span<const uint8_t>>> out;
    out.reserve(table_.size());
    for (const auto& asset : table_) out.emplace_back(asset.key, asset.brotli);
    return out;
}

std::optional<AssetResponse> serve_asset(const AssetStore& store, std::string_view url) {
    // The start page reads its own query; the store only ever sees the path.
    url = url.substr(0, url.find_first_of("?#"));
    std::string_view raw = url.starts_with(local_origin) ? url.substr(local_origin.size()) : "";
    if (raw.ends_with('/')) raw.remove_suffix(1);
    // Decoded after the query was cut, so an escaped %3F stays part of the path.
    std::string path = percent_decode(raw);
    if (path.empty()) {
        path = "index.html";
    } else if (path.starts_with('/')) {
        path.erase(0, 1);
    }

    // A request for /docs/ tries docs, docs.html, docs/index.html and at last the start page,
    // which also answers unknown paths.
    const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
    for (const auto& candidate : candidates) {
        std::string key = make_key(candidate);
        if (auto body = store.get(key)) {
            // Judged by the key that matched: a missing logo.svg answered with index.html goes out
            // as text/html.
            std::string mime = key.ends_with(".svg") ? "image/svg+xml" : "text/html";
            return AssetResponse{std::move(*body), std::move(mime)};
        }
    }
    return std::nullopt;
}

}  // namespace platform
