/*
 * Decodes the icon with libpng's two-step in-memory reader: the header comes first, and its size
 * is checked before the pixel buffer is allocated and filled.
 */
#include "icon.h"

#include <png.h>

#include <cstring>

#include "fail.h"
#include "settings.h"

namespace plenvak::gen {

std::vector<uint8_t> decode_icon(const std::filesystem::path& path) {
    std::string bytes = read_file(path);
    png_image image;
    // libpng expects a zeroed structure with only the version set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        fail(path.string() + ": " + image.message);
    }
    if (image.width != icon_size || image.height != icon_size) {
        std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
        // Stopping between the two steps leaves reader state to free by hand;
        // png_image_finish_read frees it itself.
        png_image_free(&image);
        fail(path.string() + ": the icon must be 32x32 pixels, not " + size);
    }
    // 8-bit RGBA output of the simplified reader is sRGB with straight alpha.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    // Row stride 0 means tightly packed rows.
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        fail(path.string() + ": " + image.message);
    }
    if (rgba.size() != icon_size * icon_size * 4) fail(path.string() + ": unexpected pixel size");
    return rgba;
}

}  // namespace plenvak::gen
