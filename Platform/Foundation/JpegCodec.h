#pragma once
// JPEG reading and writing for the platform image (libjpeg-turbo behind a plain interface).
#include <cstdint>
#include <optional>
#include <span>

#include "Platform/Foundation/ImageBitmap.h"
#include "Platform/Foundation/QRLValue.h"

namespace Platform {

class JpegCodec {
  public:
    struct Header {
        int width = 0;  // stored picture, in pixels
        int height = 0;
        int exifOrientation = 1;  // the EXIF "Orientation" value 1–8; 1 when absent or invalid
    };
    struct Picture {
        ImageBitmap bitmap;
        int exifOrientation = 1;
    };

    /// True when the bytes begin like a JPEG stream (start-of-image marker and another marker).
    static bool hasSignature(std::span<const std::uint8_t> bytes);

    /// The picture's size and EXIF orientation, read from the headers without decoding.
    static std::optional<Header> readHeader(std::span<const std::uint8_t> bytes);

    /// Decodes the picture, at `eighths`/8 of its size (1–8; the decoder's reduced-size
    /// decoding, far cheaper than decoding in full and scaling down). Damaged entropy data gives
    /// what could be decoded, as image viewers show it; a broken structure gives none.
    static std::optional<Picture> decode(std::span<const std::uint8_t> bytes, int eighths = 8);

    /// The smallest number of eighths whose reduced decoding still gives at least `scale` times
    /// the picture's size in both directions (8 for a scale of 1 or more).
    static int eighthsCovering(double scale);

    /// JPEG bytes of the bitmap at `quality` 0–100 (baseline, 4:2:0). Transparent parts come out
    /// black (the colour is premultiplied). An EXIF segment carries `exifOrientation` when it is
    /// not 1, so viewers show the picture the way it is meant to be seen.
    static std::optional<QRLData> encode(const ImageBitmap& bitmap, int quality,
                                         int exifOrientation = 1);
};

}  // namespace Platform
