/*
 * Checks a picture's dimensions, reserves memory for its pixels without setting them, and
 * duplicates a bitmap on request through the same check and reservation.
 */
#include "Platform/Foundation/ImageBitmap.h"

#include <algorithm>
#include <new>

namespace Platform {

// 16384 × 16384 is exactly the pixel limit and passes; 16384 × 16385 does not.
bool ImageBitmap::fitsLimits(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaximumSide && height <= kMaximumSide &&
           width * height <= kMaximumPixels;
}

std::optional<ImageBitmap> ImageBitmap::allocate(int width, int height) {
    if (!fitsLimits(width, height)) return std::nullopt;
    std::unique_ptr<std::uint32_t[]> pixels(
        new (std::nothrow) std::uint32_t[static_cast<std::size_t>(width) * height]);
    if (!pixels) return std::nullopt;
    return ImageBitmap(width, height, std::move(pixels));
}

std::optional<ImageBitmap> ImageBitmap::copy() const {
    auto result = allocate(width_, height_);
    if (result) {
        std::copy_n(data(), static_cast<std::size_t>(width_) * height_, result->data());
    }
    return result;
}

}  // namespace Platform
