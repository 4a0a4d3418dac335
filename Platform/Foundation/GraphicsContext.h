#pragma once
// A bitmap drawing context of scale 1 (one pixel per point), starting transparent, with the
// platform's two ways of drawing a picture:
//  - drawImageInRect draws an image the way it is meant to be seen (its orientation applied)
//    into a rectangle of the context's own y-down space;
//  - drawBitmapInRect draws an image's stored bitmap the way the platform's low-level drawing
//    does: y-up, so the bitmap's first row lands at the rectangle's larger y. Flipping the
//    vertical axis first (scale by (1, −1)) makes it come out upright.
// Both draw under the current transform, built by translate/rotate/scale. The context refuses
// (gives none) a size it cannot hold, and draws nothing through a degenerate transform.
#include <memory>
#include <optional>

#include "Platform/Foundation/Image.h"
#include "Platform/Foundation/ImageGeometry.h"

namespace Platform {

class GraphicsContext {
  public:
    /// A context of `size` points, each side rounded up to whole pixels; none when a side is
    /// not positive and finite or the bitmap would be over the limits.
    static std::unique_ptr<GraphicsContext> create(ImageSize size);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    ImageSize size() const;

    void translate(double tx, double ty);
    /// Turns the axes by `radians`; in the y-down space a positive angle turns clockwise.
    void rotate(double radians);
    void scale(double sx, double sy);

    void drawImageInRect(const Image& image, ImageRect rect);
    void drawBitmapInRect(const Image& image, ImageRect rect);

    /// The picture drawn so far, as an image of orientation up; none without memory.
    std::optional<Image> image() const;

  private:
    struct Impl;
    explicit GraphicsContext(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;  // owned: the drawing surface and the current transform
};

}  // namespace Platform
