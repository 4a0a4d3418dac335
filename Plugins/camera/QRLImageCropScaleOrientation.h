#pragma once
// The camera's three image operations on the platform image: scale to fill a box and cut off
// the overflow, scale to fit inside a box, and redraw a photo upright by the orientation it was
// taken in. Each draws into a new bitmap of scale 1 and leaves the source untouched.
#include <optional>

#include "Platform/Foundation/Image.h"
#include "Platform/Foundation/ImageGeometry.h"

class QRLImageCropScaleOrientation {
  public:
    /// An image of exactly `targetSize`: the source scaled by the larger of the two factors,
    /// centred along the side that overflows, the overflow cut off. None (and a log line) when
    /// no bitmap of that size can be made.
    static std::optional<Platform::Image> imageByScalingAndCroppingForSize(
        const Platform::Image& image, Platform::ImageSize targetSize);

    /// An image no larger than `targetSize` (whole pixels, truncated): the source scaled by the
    /// smaller of the two factors, which may enlarge it. None (and a log line) when no bitmap of
    /// that size can be made, as for a target side of 0.
    static std::optional<Platform::Image> imageByScalingNotCroppingForSize(
        const Platform::Image& image, Platform::ImageSize targetSize);

    /// The stored bitmap redrawn turned by the capture orientation (a quarter turn either way
    /// or half a turn; the mirrored and other values are drawn unturned) into a canvas of the
    /// image's display size.
    static std::optional<Platform::Image> imageCorrectedForCaptureOrientation(
        const Platform::Image& image, int orientation);
    /// The same with the image's own orientation.
    static std::optional<Platform::Image> imageCorrectedForCaptureOrientation(
        const Platform::Image& image);
};
