/*
 * Redraws photos into new bitmaps, to scale them or turn them upright. The two scaling functions
 * only work out a canvas and a rectangle and leave the drawing to a shared helper, which logs a
 * failure. The orientation function instead moves the context's axes and draws the stored bitmap
 * itself.
 */
#include "Plugins/camera/QRLImageCropScaleOrientation.h"

#include <cmath>
#include <numbers>

#include "Platform/Foundation/GraphicsContext.h"
#include "Platform/Foundation/Log.h"

using Platform::GraphicsContext;
using Platform::Image;
using Platform::ImageRect;
using Platform::ImageSize;

namespace {

// The turns are single-precision constants, widened when they are used.
constexpr float kQuarterTurn = std::numbers::pi_v<float> / 2;
constexpr float kHalfTurn = std::numbers::pi_v<float>;

// Draws the image (orientation applied) into `rect` of a new canvas of `canvasSize`.
std::optional<Image> drawScaled(const Image& image, ImageSize canvasSize, ImageRect rect) {
    // Stays absent both when no canvas can be made and when the canvas yields no image, so either
    // failure is logged.
    std::optional<Image> result;
    if (auto context = GraphicsContext::create(canvasSize)) {
        context->drawImageInRect(image, rect);
        result = context->image();
    }
    if (!result) QRLLog("could not scale image");
    return result;
}

}  // namespace

std::optional<Image> QRLImageCropScaleOrientation::imageByScalingAndCroppingForSize(
    const Image& image, ImageSize targetSize) {
    const ImageSize size = image.size();
    const double tw = targetSize.width, th = targetSize.height;
    ImageRect rect{0, 0, tw, th};
    if (size != targetSize) {
        const double widthFactor = tw / size.width, heightFactor = th / size.height;
        // The larger factor makes the image cover the box. For 400 by 200 into 100 by 100 the
        // factors are 0.25 and 0.5; 0.5 gives a 200 by 100 rectangle at x = -50, so 50 units fall
        // off each side.
        const double factor = widthFactor > heightFactor ? widthFactor : heightFactor;
        rect.width = size.width * factor;
        rect.height = size.height * factor;
        if (widthFactor > heightFactor) {
            rect.y = (th - rect.height) * 0.5;  // centred vertically
        } else if (widthFactor < heightFactor) {
            rect.x = (tw - rect.width) * 0.5;  // centred horizontally
        }
    }
    return drawScaled(image, targetSize, rect);
}

std::optional<Image> QRLImageCropScaleOrientation::imageByScalingNotCroppingForSize(
    const Image& image, ImageSize targetSize) {
    const ImageSize size = image.size();
    const double tw = targetSize.width, th = targetSize.height;
    double w = tw, h = th;
    if (size != targetSize) {
        const double widthFactor = tw / size.width, heightFactor = th / size.height;
        const double factor = widthFactor < heightFactor ? widthFactor : heightFactor;
        w = size.width * factor;
        h = size.height * factor;
        // Negated so that NaN is caught as well: a 0 by 0 source gives zero times infinity, and
        // the target side is used instead.
        if (!(w < tw)) w = tw;
        if (!(h < th)) h = th;
    }
    w = std::trunc(w);
    h = std::trunc(h);
    return drawScaled(image, {w, h}, {0, 0, w, h});
}

std::optional<Image> QRLImageCropScaleOrientation::imageCorrectedForCaptureOrientation(
    const Image& image, int orientation) {
    float angle = 0;
    bool swapped = false;
    switch (orientation) {
        case Image::Right:
            angle = kQuarterTurn, swapped = true;
            break;
        case Image::Left:
            angle = -kQuarterTurn, swapped = true;
            break;
        case Image::Down:
            angle = kHalfTurn;
            break;
        default:
            break;
    }
    const ImageSize size = image.size();
    auto context = GraphicsContext::create(size);
    if (!context) return std::nullopt;
    // The origin moves to the centre so that the turn is about the middle of the canvas. Keep the
    // turn before the flip: exchanged, the same angle would turn the picture the other way.
    context->translate(size.width * 0.5, size.height * 0.5);
    context->rotate(angle);
    context->scale(1, -1);  // the bitmap is drawn y-up; this makes it come out upright
    // A quarter turn exchanges the sides, so a display size of 3000 by 4000 needs a 4000 by 3000
    // rectangle to cover the canvas once turned.
    const float rw = static_cast<float>(swapped ? size.height : size.width);
    const float rh = static_cast<float>(swapped ? size.width : size.height);
    context->drawBitmapInRect(image, {-rw * 0.5, -rh * 0.5, rw, rh});
    return context->image();
}

std::optional<Image> QRLImageCropScaleOrientation::imageCorrectedForCaptureOrientation(
    const Image& image) {
    return imageCorrectedForCaptureOrientation(image, image.imageOrientation());
}
