#pragma once
// PNG reading and writing for the platform image (libpng behind a plain interface).
#include <cstdint>
#include <optional>
#include <span>

#include "Platform/Foundation/ImageBitmap.h"
#include "Platform/Foundation/QRLValue.h"

namespace Platform {

class PngCodec {
  public:
    struct Header {
        int width = 0;
        int height = 0;
    };

    /// True when the bytes begin with the PNG signature.
    static bool hasSignature(std::span<const std::uint8_t> bytes);

    /// The picture's size, read from its header without decoding.
    static std::optional<Header> readHeader(std::span<const std::uint8_t> bytes);

    /// Decodes any PNG colour type and depth (palette, grey, 16-bit, transparency, interlace)
    /// into premultiplied 8-bit ARGB; none for a damaged or truncated stream.
    static std::optional<ImageBitmap> decode(std::span<const std::uint8_t> bytes);

    /// PNG bytes of the bitmap: 8-bit RGBA when any pixel is not opaque, else 8-bit RGB.
    static std::optional<QRLData> encode(const ImageBitmap& bitmap);
};

}  // namespace Platform
