#pragma once
// Sizes and rectangles of drawing, in points (one point is one pixel at scale 1), with the
// origin at the top left and y growing downwards, as the platform's drawing API measures them.

namespace Platform {

struct ImageSize {
    double width = 0;
    double height = 0;

    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

struct ImageRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const ImageRect&, const ImageRect&) = default;
};

}  // namespace Platform
