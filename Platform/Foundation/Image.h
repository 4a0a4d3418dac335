#pragma once
// The platform's image: an immutable decoded picture with its size in points (display
// orientation, one point per pixel) and the orientation in which its stored bitmap is meant to
// be shown. Copies are cheap and share the pixels.
#include <memory>
#include <optional>

#include "Platform/Foundation/ImageBitmap.h"
#include "Platform/Foundation/ImageGeometry.h"
#include "Platform/Foundation/QRLValue.h"

namespace Platform {

class Image {
  public:
    /// The platform's orientation values. The mirrored ones are the stored bitmap flipped
    /// before the turn of their plain counterpart.
    enum Orientation : int {
        Up = 0,             // EXIF 1: shown as stored
        Down = 1,           // EXIF 3: half a turn
        Left = 2,           // EXIF 8: shown turned a quarter anticlockwise
        Right = 3,          // EXIF 6: shown turned a quarter clockwise
        UpMirrored = 4,     // EXIF 2
        DownMirrored = 5,   // EXIF 4
        LeftMirrored = 6,   // EXIF 5
        RightMirrored = 7,  // EXIF 7
    };

    /// The platform orientation of an EXIF "Orientation" value (up for values outside 1–8).
    static int orientationFromExif(int exifOrientation);
    /// The EXIF "Orientation" value of a platform orientation (1 for values outside 0–7).
    static int exifFromOrientation(int orientation);
    /// True for the orientations whose display size swaps the stored width and height.
    static bool swapsSides(int orientation);

    /// Decodes JPEG or PNG bytes (recognised by their signature); a JPEG's orientation comes
    /// from its EXIF data. None for other or damaged bytes, or a picture over the size limits.
    static std::optional<Image> imageWithData(const QRLData& data);

    /// Like imageWithData, for a picture that is only going to be drawn scaled to fit inside
    /// `box` (as a scale-to-fit into that box does): a JPEG is then decoded at the smallest
    /// reduced size that still has at least as many pixels as the fitted drawing. The image
    /// keeps the picture's full size in points, so every size computed from it is what the full
    /// decode gives; only its stored bitmap holds fewer pixels (encoding it gives those).
    static std::optional<Image> imageWithDataForFittingInSize(const QRLData& data, ImageSize box);

    /// The display size of JPEG or PNG bytes, read from their headers without decoding.
    static std::optional<ImageSize> sizeOfData(const QRLData& data);

    /// An image of a bitmap shown in `orientation` (0–7; none for another value); its size is
    /// the bitmap's, with the sides swapped for the quarter-turn orientations.
    static std::optional<Image> imageWithBitmap(ImageBitmap bitmap, int orientation = Up);

    /// Size in points, in display orientation.
    ImageSize size() const { return size_; }
    int imageOrientation() const { return orientation_; }
    /// The stored bitmap, as decoded (orientation not applied).
    const ImageBitmap& bitmap() const { return *bitmap_; }

    /// JPEG bytes at `quality` 0.0–1.0 (the encoder's quality is 100 × that, clamped), with the
    /// orientation recorded in EXIF data when it is not up; none when encoding fails.
    std::optional<QRLData> jpegRepresentation(double quality) const;

    /// PNG bytes of the stored bitmap. As on the platform, PNG records no orientation: an image
    /// that is not up comes out as stored.
    std::optional<QRLData> pngRepresentation() const;

  private:
    Image(std::shared_ptr<const ImageBitmap> bitmap, ImageSize size, int orientation)
        : bitmap_(std::move(bitmap)), size_(size), orientation_(orientation) {}

    static std::optional<Image> decode(const QRLData& data, std::optional<ImageSize> fitBox);

    std::shared_ptr<const ImageBitmap> bitmap_;  // shared by copies, never changed
    ImageSize size_;
    int orientation_;
};

}  // namespace Platform
