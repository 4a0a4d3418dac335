/*
 * Keeps a square inside a picture while it is moved and zoomed, then draws what lies under it.
 * Moves and zooms change the square first and then call clamp, which restores the limits. Steps
 * that are not finite are ignored, so they never reach the stored position.
 */
#include "Platform/UI/SquareCropFrame.h"

#include <algorithm>
#include <cmath>

#include "Platform/Foundation/GraphicsContext.h"

namespace Platform {

SquareCropFrame::SquareCropFrame(Size picture)
    : picture_(picture), side_(std::max(0.0, std::min(picture.width, picture.height))) {
    origin_ = {(picture_.width - side_) / 2, (picture_.height - side_) / 2};
}

// The side is limited first because the origin's range depends on it. For a 400 by 300 picture the
// side stays within 30 to 300; the inner min keeps the lower bound from passing the upper one when
// the picture is under one point.
void SquareCropFrame::clamp() {
    const double largest = std::max(0.0, std::min(picture_.width, picture_.height));
    side_ = std::clamp(side_, std::min(largest, std::max(1.0, largest / 10)), largest);
    origin_.x = std::clamp(origin_.x, 0.0, picture_.width - side_);
    origin_.y = std::clamp(origin_.y, 0.0, picture_.height - side_);
}

void SquareCropFrame::moveBy(double dx, double dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    origin_.x += dx;
    origin_.y += dy;
    clamp();
}

void SquareCropFrame::zoomBy(double factor) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    const double centreX = origin_.x + side_ / 2;
    const double centreY = origin_.y + side_ / 2;
    side_ /= factor;
    // Limits the side before the origin is derived from it; the second clamp then pushes the
    // recentred square back inside. Zooming a 300 square at (50, 0) by 2 gives 150 at (125, 75).
    clamp();
    origin_ = {centreX - side_ / 2, centreY - side_ / 2};
    clamp();
}

std::optional<Image> SquareCropFrame::crop(const Image& image) const {
    const double side = std::floor(side_);
    if (side < 1) return std::nullopt;
    auto context = GraphicsContext::create({side, side});
    if (!context) return std::nullopt;
    // The image is drawn at its own size, shifted so that the frame's corner lands at the
    // context's origin; the context's edges do the cropping. The image must therefore measure the
    // same as the picture the frame was made for.
    context->drawImageInRect(image,
                             {-origin_.x, -origin_.y, image.size().width, image.size().height});
    return context->image();
}

}  // namespace Platform
