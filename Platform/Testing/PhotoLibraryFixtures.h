#pragma once
// Pictures and clips made on the spot for photo-library tests, benchmarks and the demo, so that
// no photo is checked in: JPEGs with an EXIF date and orientation, PNGs, a short MPEG-4 clip.
// The pictures are a plain colour with the stored top-left quarter marked in another, so a test
// can tell which way up a picture is shown.
//
// Threads: any.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "Platform/Foundation/QRLValue.h"

namespace Platform::Testing {

class PhotoLibraryFixtures {
  public:
    static constexpr std::uint32_t kBody = 0xFF2040C0;    // blue
    static constexpr std::uint32_t kCorner = 0xFFE02020;  // red, the stored top-left quarter

    /// A JPEG of width × height stored pixels with EXIF "Orientation" `exifOrientation` and,
    /// when given, "DateTimeOriginal" (text "YYYY:MM:DD HH:MM:SS").
    static QRLData jpeg(int width, int height, int exifOrientation = 1,
                        const std::optional<std::string>& dateTimeOriginal = std::nullopt);
    /// A PNG of that size.
    static QRLData png(int width, int height);
    /// Writes an MPEG-4 clip of `frames` frames (25 a second) to `path`; false when it cannot.
    static bool writeMpeg4Clip(const std::string& path, int width = 64, int height = 48,
                               int frames = 5);
    /// Writes `bytes` to `path` (its folder made first) and, when given, sets its modification
    /// time; false when it cannot.
    static bool writeFile(const std::string& path, const QRLData& bytes,
                          std::optional<std::time_t> modified = std::nullopt);
};

}  // namespace Platform::Testing
