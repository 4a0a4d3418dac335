/*
 * Draws the recorder screen's pictures pixel by pixel, for use when the application ships none of
 * its own. A lookup by name asks NamedImages first and then falls back to the built-in drawings,
 * each of which hands a colour function to paint(). paint() calls that function at the centre of
 * each pixel and stores the colour as a premultiplied word with alpha in the top byte. Shapes are
 * signed distances, negative inside, which coverage() turns into blend weights for mix(). Nothing
 * drawn is cached here, so each built-in lookup draws its picture anew.
 */
#include "Plugins/media-capture/QRLCaptureImages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "Platform/Foundation/ImageBitmap.h"
#include "Platform/UI/NamedImages.h"

namespace {

// Straight, not premultiplied, components from 0 to 1; paint() premultiplies them only when a
// pixel is stored.
struct Rgba {
    double r, g, b, a;
};

// Colour is scaled by alpha before rounding, and halves round up: {1, 0.5, 0, 0.5} gives alpha
// 128, red 128, green 64 and blue 0, the word 0x80804000.
std::uint32_t premultiplied(Rgba c) {
    auto channel = [&](double v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v * c.a, 0.0, 1.0) * 255));
    };
    const auto alpha = static_cast<std::uint32_t>(std::lround(std::clamp(c.a, 0.0, 1.0) * 255));
    return (alpha << 24) | (channel(c.r) << 16) | (channel(c.g) << 8) | channel(c.b);
}

/// A picture whose every pixel centre (x + 0.5, y + 0.5) is coloured by `paint`.
std::optional<Platform::Image> paint(int width, int height,
                                     const std::function<Rgba(double, double)>& colour) {
    auto bitmap = Platform::ImageBitmap::allocate(width, height);
    if (!bitmap) return std::nullopt;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = bitmap->row(y);
        for (int x = 0; x < width; ++x) row[x] = premultiplied(colour(x + 0.5, y + 0.5));
    }
    return Platform::Image::imageWithBitmap(std::move(*bitmap));
}

Rgba mix(Rgba a, Rgba b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

/// 1 inside, 0 outside, a one-pixel soft edge between: `distance` is negative inside.
double coverage(double distance) {
    return std::clamp(0.5 - distance, 0.0, 1.0);
}

// Signed distance to a box with rounded corners: negative inside, 0 on the edge. With centre 0,
// half sizes 10 and radius 2, the point (10, 0) has qx = 2 and qy = -8, so 2 + 0 - 2 = 0; the
// centre gives 0 - 8 - 2 = -10.
double roundedBoxDistance(double x, double y, double cx, double cy, double halfWidth,
                          double halfHeight, double radius) {
    const double qx = std::abs(x - cx) - (halfWidth - radius);
    const double qy = std::abs(y - cy) - (halfHeight - radius);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// A microphone on a dark backdrop that brightens towards the middle.
std::optional<Platform::Image> microphone(int width, int height) {
    const Rgba top{0.16, 0.17, 0.20, 1}, bottom{0.07, 0.07, 0.09, 1}, metal{0.78, 0.80, 0.84, 1};
    const double cx = width * 0.5, cy = height * 0.42;
    const double capsuleHalfHeight = height * 0.22, capsuleHalfWidth = capsuleHalfHeight * 0.55;
    return paint(width, height, [=](double x, double y) {
        Rgba colour = mix(top, bottom, y / height);
        // A radius equal to the half width turns the box into a capsule with round ends.
        const double capsule =
            roundedBoxDistance(x, y, cx, cy, capsuleHalfWidth, capsuleHalfHeight, capsuleHalfWidth);
        const double stand = roundedBoxDistance(x, y, cx, cy + capsuleHalfHeight * 1.45, 3,
                                                capsuleHalfHeight * 0.35, 1);
        const double foot =
            roundedBoxDistance(x, y, cx, cy + capsuleHalfHeight * 1.8, capsuleHalfWidth, 3, 3);
        // The smallest distance is the union of the three parts, so they are blended once as a
        // single shape.
        const double shape = std::min({capsule, stand, foot});
        colour = mix(colour, metal, coverage(shape));
        // Grille lines across the capsule.
        if (capsule < -2 && std::fmod(y, 6.0) < 1.5)
            colour = mix(colour, {0.5, 0.52, 0.56, 1}, 0.7);
        return colour;
    });
}

std::optional<Platform::Image> controlsBackground() {
    const Rgba top{0.30, 0.31, 0.34, 1}, bottom{0.18, 0.18, 0.20, 1};
    const int height = 120;
    return paint(8, height, [=](double, double y) {
        // Only the first row, whose centre is y = 0.5, gets the light edge line; the gradient
        // shows from the second row down.
        return y < 1 ? Rgba{0.45, 0.46, 0.50, 1} : mix(top, bottom, y / height);
    });
}

std::optional<Platform::Image> recordingBackground() {
    return paint(8, 40, [](double, double y) {
        return mix({0.80, 0.10, 0.10, 0.85}, {0.55, 0.05, 0.05, 0.85}, y / 40);
    });
}

std::optional<Platform::Image> button(bool recording) {
    const int side = 72;
    const double c = side * 0.5;
    return paint(side, side, [=](double x, double y) {
        const double r = std::hypot(x - c, y - c);
        Rgba colour{0, 0, 0, 0};
        // Each disc covers the middle of the larger one before it, with radii 35, 31 and 26 for a
        // side of 72, so the order matters. Pixels beyond the ring keep alpha 0.
        colour = mix(colour, {0.95, 0.95, 0.95, 1}, coverage(r - (c - 1)));  // white ring
        colour = mix(colour, {0.15, 0.15, 0.17, 1}, coverage(r - (c - 5)));  // dark gap
        if (!recording) {
            colour = mix(colour, {0.86, 0.12, 0.12, 1}, coverage(r - (c - 10)));  // red disc
        } else {
            const double square = roundedBoxDistance(x, y, c, c, c * 0.36, c * 0.36, 3);
            colour = mix(colour, {0.86, 0.12, 0.12, 1}, coverage(square));
        }
        return colour;
    });
}

}  // namespace

// Each name here needs a branch in builtinImageNamed(), or imageNamed() has no fallback for it.
const std::vector<std::string>& QRLCaptureImages::names() {
    static const std::vector<std::string> names = {
        "QRLCapture.bundle/microphone",    "QRLCapture.bundle/microphone-568h",
        "QRLCapture.bundle/controls_bg",   "QRLCapture.bundle/recording_bg",
        "QRLCapture.bundle/record_button", "QRLCapture.bundle/stop_button"};
    return names;
}

std::optional<Platform::Image> QRLCaptureImages::imageNamed(const std::string& name) {
    if (auto image = Platform::NamedImages::imageNamed(name)) return image;
    return builtinImageNamed(name);
}

std::optional<Platform::Image> QRLCaptureImages::builtinImageNamed(const std::string& name) {
    if (name == "QRLCapture.bundle/microphone") return microphone(320, 240);
    if (name == "QRLCapture.bundle/microphone-568h") return microphone(320, 328);
    if (name == "QRLCapture.bundle/controls_bg") return controlsBackground();
    if (name == "QRLCapture.bundle/recording_bg") return recordingBackground();
    if (name == "QRLCapture.bundle/record_button") return button(false);
    if (name == "QRLCapture.bundle/stop_button") return button(true);
    return std::nullopt;
}
