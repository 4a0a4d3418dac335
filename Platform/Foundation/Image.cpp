/*
 * Turns JPEG and PNG bytes into images and back, keeping the stored pixels apart from the
 * orientation they are shown in. Both decoding entry points go through decode, which picks the
 * codec by signature, lets a fitting box reduce a JPEG, and hands the bitmap on as shared,
 * unchanging pixels. Sizes given out are in display orientation, so quarter turns swap the sides;
 * one EXIF table maps orientations both ways, for reading and for encoding.
 */
#include "Platform/Foundation/Image.h"

#include <algorithm>
#include <cmath>

#include "Platform/Foundation/JpegCodec.h"
#include "Platform/Foundation/PngCodec.h"

namespace Platform {

namespace {

// EXIF values 1–8 by platform orientation 0–7.
constexpr int kExifByOrientation[8] = {1, 3, 8, 6, 2, 4, 5, 7};

ImageSize displaySize(double width, double height, int orientation) {
    return Image::swapsSides(orientation) ? ImageSize{height, width} : ImageSize{width, height};
}

}  // namespace

int Image::orientationFromExif(int exifOrientation) {
    for (int o = 0; o < 8; ++o) {
        if (kExifByOrientation[o] == exifOrientation) return o;
    }
    return Up;
}

int Image::exifFromOrientation(int orientation) {
    return orientation >= 0 && orientation < 8 ? kExifByOrientation[orientation] : 1;
}

bool Image::swapsSides(int orientation) {
    return orientation == Left || orientation == Right || orientation == LeftMirrored ||
           orientation == RightMirrored;
}

std::optional<Image> Image::imageWithData(const QRLData& data) {
    return decode(data, std::nullopt);
}

std::optional<Image> Image::imageWithDataForFittingInSize(const QRLData& data, ImageSize box) {
    return decode(data, box);
}

std::optional<Image> Image::decode(const QRLData& data, std::optional<ImageSize> fitBox) {
    if (PngCodec::hasSignature(data)) {
        // A PNG is decoded whole and taken as up; a fitting box has no effect on it.
        auto bitmap = PngCodec::decode(data);
        if (!bitmap) return std::nullopt;
        return imageWithBitmap(std::move(*bitmap), Up);
    }
    int eighths = 8;
    std::optional<JpegCodec::Header> header;
    if (fitBox) {
        header = JpegCodec::readHeader(data);
        if (!header) return std::nullopt;
        // The box is measured against the displayed sides: a stored 800 × 600 with EXIF 6 is 600 ×
        // 800 here, and a 150 × 150 box gives min(0.25, 0.1875) = 0.1875 as the scale to cover.
        const ImageSize full = displaySize(header->width, header->height,
                                           orientationFromExif(header->exifOrientation));
        eighths = JpegCodec::eighthsCovering(
            std::min(fitBox->width / full.width, fitBox->height / full.height));
    }
    auto picture = JpegCodec::decode(data, eighths);
    if (!picture) return std::nullopt;
    const int orientation = orientationFromExif(picture->exifOrientation);
    auto bitmap = std::make_shared<const ImageBitmap>(std::move(picture->bitmap));
    // A reduced decode has a smaller bitmap, so the size comes from the header when one was read.
    const ImageSize size = header ? displaySize(header->width, header->height, orientation)
                                  : displaySize(bitmap->width(), bitmap->height(), orientation);
    return Image(std::move(bitmap), size, orientation);
}

std::optional<ImageSize> Image::sizeOfData(const QRLData& data) {
    if (PngCodec::hasSignature(data)) {
        const auto header = PngCodec::readHeader(data);
        if (!header) return std::nullopt;
        return ImageSize{static_cast<double>(header->width), static_cast<double>(header->height)};
    }
    const auto header = JpegCodec::readHeader(data);
    if (!header) return std::nullopt;
    return displaySize(header->width, header->height, orientationFromExif(header->exifOrientation));
}

std::optional<Image> Image::imageWithBitmap(ImageBitmap bitmap, int orientation) {
    if (orientation < 0 || orientation > 7) return std::nullopt;
    // Measured first, because the next statement moves the bitmap away.
    const ImageSize size = displaySize(bitmap.width(), bitmap.height(), orientation);
    return Image(std::make_shared<const ImageBitmap>(std::move(bitmap)), size, orientation);
}

std::optional<QRLData> Image::jpegRepresentation(double quality) const {
    // clamp would let NaN through, and rounding NaN to an integer has no defined result, so it
    // counts as 0; 0.8 is encoded at 80.
    const double q = std::isnan(quality) ? 0.0 : std::clamp(quality, 0.0, 1.0);
    return JpegCodec::encode(*bitmap_, static_cast<int>(std::lround(q * 100)),
                             exifFromOrientation(orientation_));
}

std::optional<QRLData> Image::pngRepresentation() const {
    return PngCodec::encode(*bitmap_);
}

}  // namespace Platform
