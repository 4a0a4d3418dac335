// Fuzzes the image layer with untrusted picture bytes: the size probe, full and reduced-size
// decoding, EXIF property reading, and for pictures that decode, the camera's redraw, scaling
// and both encoders.
#include <cstdlib>

#include "Platform/Foundation/Image.h"
#include "Platform/Foundation/ImageProperties.h"
#include "Platform/Foundation/Log.h"
#include "Plugins/camera/QRLImageCropScaleOrientation.h"

namespace {

// Decoding cost grows with the claimed picture size, not with the input's: bound it so the
// fuzzer spends its time on the parsers.
constexpr double kMaximumDecodedPixels = 1 << 20;
constexpr double kMaximumDrawnPixels = 256 * 256;

void exercise(const Platform::Image& image) {
    const Platform::ImageSize size = image.size();
    if (size.width * size.height > kMaximumDrawnPixels) return;
    using Ops = QRLImageCropScaleOrientation;
    if (const auto upright = Ops::imageCorrectedForCaptureOrientation(image)) {
        if (upright->size() != size) std::abort();
    }
    if (const auto fitted = Ops::imageByScalingNotCroppingForSize(image, {40, 30})) {
        if (fitted->size().width > 40 || fitted->size().height > 30) std::abort();
        (void)fitted->jpegRepresentation(0.5);
    }
    if (const auto filled = Ops::imageByScalingAndCroppingForSize(image, {17, 23})) {
        if (filled->size() != Platform::ImageSize{17, 23}) std::abort();
        (void)filled->pngRepresentation();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A scaling that gives no picture says so in the log; thousands of such lines say nothing.
    Platform::Log::setSink([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QRLData bytes(data, data + size);
    (void)Platform::ImageProperties::propertiesOfData(bytes);
    const auto claimed = Platform::Image::sizeOfData(bytes);
    if (!claimed || claimed->width * claimed->height > kMaximumDecodedPixels) return 0;

    if (const auto image = Platform::Image::imageWithData(bytes)) {
        if (image->size() != *claimed) std::abort();
        exercise(*image);
    }
    if (const auto reduced = Platform::Image::imageWithDataForFittingInSize(bytes, {64, 64})) {
        if (reduced->size() != *claimed) std::abort();
    }
    return 0;
}
