/*
 * Compresses a page with brotli at the highest quality and proves the stream by decoding it and
 * comparing the result with the input.
 */
#include "compress.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <string>

#include "fail.h"

namespace plenvak::gen {

std::vector<uint8_t> brotli_compress(std::string_view plain, std::string_view what) {
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()));
    // Goes in as the room in the buffer and comes back as the bytes written, to which out is cut
    // below.
    size_t size = out.size();
    if (out.empty() ||
        !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                               plain.size(), reinterpret_cast<const uint8_t*>(plain.data()), &size,
                               out.data())) {
        fail(std::string(what) + ": brotli compression failed");
    }
    out.resize(size);

    std::string back(plain.size(), '\0');
    // There is room for exactly the page, so a stream that decodes to more fails too.
    size_t back_size = back.size();
    if (BrotliDecoderDecompress(out.size(), out.data(), &back_size,
                                reinterpret_cast<uint8_t*>(back.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        back_size != plain.size() || back != plain) {
        fail(std::string(what) + ": brotli stream does not decode to the page");
    }
    return out;
}

}  // namespace plenvak::gen
