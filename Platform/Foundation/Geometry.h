#pragma once
// Points, sizes and rectangles, in points with the origin at the top left and y growing
// downwards, as the platform's views and its drawing measure them (one point is one pixel at
// scale 1 in drawing).

namespace Platform {

struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    /// The rectangle moved by (dx, dy).
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    /// True when `point` lies inside; the far edges are outside, so adjoining rectangles never
    /// both contain one point.
    bool contains(Point point) const {
        return point.x >= x && point.y >= y && point.x < x + width && point.y < y + height;
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace Platform
