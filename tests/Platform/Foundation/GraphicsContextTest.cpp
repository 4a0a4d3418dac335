#include "Platform/Foundation/GraphicsContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Platform::GraphicsContext;
using Platform::Image;
using Platform::ImageBitmap;
using Platform::ImageRect;
using Platform::ImageSize;

namespace {

constexpr std::uint32_t kA = 0xffff0000, kB = 0xff00ff00, kC = 0xff0000ff, kGrey = 0xff808080;

struct Point {
    int x, y;
};

// A 3 × 2 bitmap, grey but for three marks: A at the start of the first row, B at its end and
// C at the start of the second row. Their places fix a picture's orientation.
Image marked(int orientation) {
    auto bitmap = ImageBitmap::allocate(3, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) bitmap->row(y)[x] = kGrey;
    }
    bitmap->row(0)[0] = kA;
    bitmap->row(0)[2] = kB;
    bitmap->row(1)[0] = kC;
    return *Image::imageWithBitmap(std::move(*bitmap), orientation);
}

void expectMarks(const Image& image, Point a, Point b, Point c) {
    const ImageBitmap& px = image.bitmap();
    int grey = 0;
    for (int y = 0; y < px.height(); ++y) {
        for (int x = 0; x < px.width(); ++x) grey += px.pixelAt(x, y) == kGrey;
    }
    EXPECT_EQ(px.pixelAt(a.x, a.y), kA) << "A expected at " << a.x << "," << a.y;
    EXPECT_EQ(px.pixelAt(b.x, b.y), kB) << "B expected at " << b.x << "," << b.y;
    EXPECT_EQ(px.pixelAt(c.x, c.y), kC) << "C expected at " << c.x << "," << c.y;
    EXPECT_EQ(grey, 3);
}

}  // namespace

TEST(GraphicsContext, DrawsAnImageTheWayItsOrientationShowsIt) {
    // Where the first row (A…B) and the first column (A, C) of the stored bitmap are seen, by
    // the EXIF meaning of each orientation.
    struct Case {
        int orientation;
        ImageSize shown;
        Point a, b, c;
    };
    const Case cases[] = {
        {Image::Up, {3, 2}, {0, 0}, {2, 0}, {0, 1}},
        {Image::Down, {3, 2}, {2, 1}, {0, 1}, {2, 0}},
        {Image::Left,
         {2, 3},
         {0, 2},
         {0, 0},
         {1, 2}},  // first row on the left, column at the bottom
        {Image::Right,
         {2, 3},
         {1, 0},
         {1, 2},
         {0, 0}},  // first row on the right, column at the top
        {Image::UpMirrored, {3, 2}, {2, 0}, {0, 0}, {2, 1}},
        {Image::DownMirrored, {3, 2}, {0, 1}, {2, 1}, {0, 0}},
        {Image::LeftMirrored, {2, 3}, {0, 0}, {0, 2}, {1, 0}},
        {Image::RightMirrored, {2, 3}, {1, 2}, {1, 0}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const Image image = marked(c.orientation);
        ASSERT_EQ(image.size(), c.shown);
        auto context = GraphicsContext::create(c.shown);
        ASSERT_TRUE(context);
        context->drawImageInRect(image, {0, 0, c.shown.width, c.shown.height});
        const auto drawn = context->image();
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->imageOrientation(), Image::Up);
        expectMarks(*drawn, c.a, c.b, c.c);
    }
}

TEST(GraphicsContext, DrawsTheStoredBitmapYUp) {
    // Whatever the orientation, the bitmap is drawn as stored, first row at the bottom...
    auto context = GraphicsContext::create({3, 2});
    context->drawBitmapInRect(marked(Image::Right), {0, 0, 3, 2});
    expectMarks(*context->image(), {0, 1}, {2, 1}, {0, 0});

    // ...and flipping the vertical axis first makes it upright.
    auto flipped = GraphicsContext::create({3, 2});
    flipped->translate(0, 2);
    flipped->scale(1, -1);
    flipped->drawBitmapInRect(marked(Image::Right), {0, 0, 3, 2});
    expectMarks(*flipped->image(), {0, 0}, {2, 0}, {0, 1});
}

TEST(GraphicsContext, TransformStepsComposeInOrder) {
    // Turned a quarter about the canvas centre: positive angles turn clockwise on the canvas.
    auto context = GraphicsContext::create({2, 3});
    context->translate(1, 1.5);
    context->rotate(M_PI / 2);
    context->drawImageInRect(marked(Image::Up), {-1.5, -1, 3, 2});
    expectMarks(*context->image(), {1, 0}, {1, 2}, {0, 0});
}

TEST(GraphicsContext, DrawsOnlyInsideTheRectangle) {
    auto bitmap = ImageBitmap::allocate(2, 2);
    std::fill_n(bitmap->data(), 4, kB);
    const Image green = *Image::imageWithBitmap(std::move(*bitmap));
    auto context = GraphicsContext::create({4, 4});
    context->drawImageInRect(green, {1, 1, 2, 2});
    const auto drawn = context->image();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(drawn->bitmap().pixelAt(x, y), inside ? kB : 0u) << x << "," << y;
        }
    }
}

TEST(GraphicsContext, RoundsSizesUpAndRefusesWhatItCannotHold) {
    EXPECT_EQ(GraphicsContext::create({2.2, 0.5})->size(), (ImageSize{3, 1}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ImageSize refused[] = {{0, 10},       {10, 0},    {-1, 5},       {nan, 5},
                                 {5, INFINITY}, {40000, 1}, {20000, 20000}};
    for (const ImageSize& size : refused) {
        EXPECT_FALSE(GraphicsContext::create(size)) << size.width << " x " << size.height;
    }
}

TEST(GraphicsContext, DegenerateTransformsAndRectanglesDrawNothing) {
    const Image image = marked(Image::Up);
    auto context = GraphicsContext::create({3, 2});
    context->drawImageInRect(image, {0, 0, 0, 2});
    context->drawBitmapInRect(image, {0, 0, 3, NAN});
    context->scale(0, 1);
    context->drawImageInRect(image, {0, 0, 3, 2});
    const auto drawn = context->image();
    ASSERT_TRUE(drawn);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(drawn->bitmap().pixelAt(x, y), 0u);
    }
}
