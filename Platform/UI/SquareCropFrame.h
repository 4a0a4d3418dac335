#pragma once
// The square crop frame of the picker's editing step: a square over the picture that the user
// moves and zooms, always kept inside the picture. It starts as the largest centred square;
// zooming in makes it smaller around its centre (down to a tenth of the picture's shorter side),
// zooming out larger, up to the shorter side. The crop is the picture under the frame, drawn
// upright. Plain arithmetic; main thread like the screens that use it.
#include <optional>

#include "Platform/Foundation/Geometry.h"
#include "Platform/Foundation/Image.h"

namespace Platform {

class SquareCropFrame {
  public:
    /// The frame over a picture of `picture` points (display orientation).
    explicit SquareCropFrame(Size picture);

    Rect rect() const { return {origin_.x, origin_.y, side_, side_}; }
    /// Moves the frame by (dx, dy) points, stopping at the picture's edges.
    void moveBy(double dx, double dy);
    /// Scales the view by `factor` (> 1 zooms in: the frame gets smaller), around the frame's
    /// centre, then keeps it inside the picture.
    void zoomBy(double factor);

    /// The part of `image` under the frame; none when it cannot be drawn.
    std::optional<Image> crop(const Image& image) const;

  private:
    void clamp();

    Size picture_;
    double side_;
    Point origin_;
};

}  // namespace Platform
