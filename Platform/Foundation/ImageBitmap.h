#pragma once
// A picture's pixels in memory: rows of 32-bit pixels 0xAARRGGBB with the colour premultiplied
// by alpha (the drawing library's ARGB32 layout), rows packed without padding.
#include <cstdint>
#include <memory>
#include <optional>

namespace Platform {

class ImageBitmap {
  public:
    /// The drawing library cannot draw on or from a side longer than this.
    static constexpr int kMaximumSide = 32767;
    /// Pixels of one bitmap at most (a gigabyte): outside input must not make us allocate more.
    static constexpr std::int64_t kMaximumPixels = std::int64_t{1} << 28;

    /// A bitmap of that size whose pixels are not yet set; none when a side is not positive,
    /// the size is over the limits or the memory cannot be had.
    static std::optional<ImageBitmap> allocate(int width, int height);

    /// True when a bitmap of that size may be allocated.
    static bool fitsLimits(std::int64_t width, std::int64_t height);

    ImageBitmap(ImageBitmap&&) noexcept = default;
    ImageBitmap& operator=(ImageBitmap&&) noexcept = default;

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t* row(int y) { return pixels_.get() + static_cast<std::int64_t>(y) * width_; }
    const std::uint32_t* row(int y) const {
        return pixels_.get() + static_cast<std::int64_t>(y) * width_;
    }
    std::uint32_t* data() { return pixels_.get(); }
    const std::uint32_t* data() const { return pixels_.get(); }
    std::uint32_t pixelAt(int x, int y) const { return row(y)[x]; }

    /// A copy of the pixels (bitmaps are large, so copies are explicit); none without memory.
    std::optional<ImageBitmap> copy() const;

  private:
    ImageBitmap(int width, int height, std::unique_ptr<std::uint32_t[]> pixels)
        : width_(width), height_(height), pixels_(std::move(pixels)) {}

    int width_;
    int height_;
    std::unique_ptr<std::uint32_t[]> pixels_;  // owned, width_ × height_
};

}  // namespace Platform
