/*
 * Exercises the redraw operations for images: scaling to fit, scaling to fill with a centred cut,
 * and redrawing the pixels so that the picture stands upright. The helpers build small synthetic
 * bitmaps whose colours are set in stored coordinates, before any orientation applies. The tests
 * then look for those colours at computed positions in the result, so a wrong turn, mirroring,
 * shift or scale shows up as a mark in the wrong place. An operation that cannot produce an image
 * returns an empty result, so tests that read pixels first assert that there is one.
 */
#include "Plugins/camera/QRLImageCropScaleOrientation.h"

#include <gtest/gtest.h>

#include <functional>

#include "Platform/Testing/LogCapture.h"

using Platform::Image;
using Platform::ImageBitmap;
using Platform::ImageSize;
using Ops = QRLImageCropScaleOrientation;

namespace {

// Four distinct values, so an exact pixel comparison tells which mark, if any, landed at a
// position.
constexpr std::uint32_t kA = 0xffff0000, kB = 0xff00ff00, kC = 0xff0000ff, kGrey = 0xff808080;

// Width and height are the stored dimensions; a quarter-turn orientation makes the displayed size
// the swapped one. The colour function is called once per stored pixel, row by row.
Image imageOf(int width, int height, int orientation,
              const std::function<std::uint32_t(int, int)>& colour) {
    auto bitmap = ImageBitmap::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) bitmap->row(y)[x] = colour(x, y);
    }
    // The pixels must be complete by now, because the bitmap is moved into the image.
    return *Image::imageWithBitmap(std::move(*bitmap), orientation);
}

Image plain(int width, int height, int orientation = Image::Up) {
    return imageOf(width, height, orientation, [](int, int) { return kGrey; });
}

// Grey with three marks: A at the start of the first stored row, B at its end, C at the start
// of the second row.
Image marked(int width, int height, int orientation) {
    // Three marks that are not in one line tell a turn from a mirroring; A and B alone could not.
    // C needs a second row, and in an image one pixel wide A would hide B.
    return imageOf(width, height, orientation, [&](int x, int y) {
        if (y == 0 && x == 0) return kA;
        if (y == 0 && x == width - 1) return kB;
        if (y == 1 && x == 0) return kC;
        return kGrey;
    });
}

struct Point {
    int x, y;
};

}  // namespace

TEST(QRLImageCropScaleOrientation, ScaledSizes) {
    struct Case {
        const char* name;
        bool crop;
        ImageSize image, target, result;
    };
    // Fit uses the smaller of the two side ratios: 100 × 50 into 400 × 400 gives 4 and 8, so 4 is
    // used and the result is 400 × 200. For 333 × 333 the ratio is 333 / 4000 = 0.08325, and 3000
    // × 0.08325 = 249.75 becomes 249. Fill always returns the target size.
    const Case cases[] = {
        {"fill and crop 4:3 into a square", true, {4000, 3000}, {100, 100}, {100, 100}},
        {"fit 4:3 into 1000", false, {4000, 3000}, {1000, 1000}, {1000, 750}},
        {"fit truncates 249.75", false, {4000, 3000}, {333, 333}, {333, 249}},
        {"fit enlarges by the smaller factor", false, {100, 50}, {400, 400}, {400, 200}},
        {"fit at the same size", false, {120, 80}, {120, 80}, {120, 80}},
        {"fill at the same size", true, {120, 80}, {120, 80}, {120, 80}},
        {"fit a portrait photo", false, {3000, 4000}, {1000, 1000}, {750, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image source =
            plain(static_cast<int>(c.image.width), static_cast<int>(c.image.height));
        const auto result = c.crop ? Ops::imageByScalingAndCroppingForSize(source, c.target)
                                   : Ops::imageByScalingNotCroppingForSize(source, c.target);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->size(), c.result);
        EXPECT_EQ(result->imageOrientation(), Image::Up);
        // The middle of the top row would differ from grey if the drawing left a gap there.
        EXPECT_EQ(result->bitmap().pixelAt(result->bitmap().width() / 2, 0), kGrey);
        EXPECT_EQ(source.size(), c.image);  // the source is left as it was
    }
}

TEST(QRLImageCropScaleOrientation, SameSizeRedrawKeepsEveryPixel) {
    const Image source = marked(5, 4, Image::Up);
    // At scale 1 neither mode may blend neighbouring pixels or shift the picture, so the
    // comparison is exact.
    for (const auto& result : {Ops::imageByScalingNotCroppingForSize(source, {5, 4}),
                               Ops::imageByScalingAndCroppingForSize(source, {5, 4})}) {
        ASSERT_TRUE(result);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(result->bitmap().pixelAt(x, y), source.bitmap().pixelAt(x, y));
            }
        }
    }
}

TEST(QRLImageCropScaleOrientation, FillCentresTheOverflowingSideAndCutsIt) {
    // Columns (or rows) 0–3 in four colours; scaled by 1 into 2 × 2, the middle two remain.
    const std::uint32_t bands[4] = {kA, kB, kC, kGrey};
    // The side ratios are 2/4 and 2/2; fill takes the larger, 1. The width then overflows by 2,
    // one column is cut on each side, and columns 1 and 2 (B and C) remain.
    const Image wide = imageOf(4, 2, Image::Up, [&](int x, int) { return bands[x]; });
    const auto cutSides = Ops::imageByScalingAndCroppingForSize(wide, {2, 2});
    ASSERT_TRUE(cutSides);
    EXPECT_EQ(cutSides->bitmap().pixelAt(0, 0), kB);
    EXPECT_EQ(cutSides->bitmap().pixelAt(1, 1), kC);

    // The same cut on the other axis: rows 0 and 3 go, rows 1 and 2 stay.
    const Image tall = imageOf(2, 4, Image::Up, [&](int, int y) { return bands[y]; });
    const auto cutEnds = Ops::imageByScalingAndCroppingForSize(tall, {2, 2});
    ASSERT_TRUE(cutEnds);
    EXPECT_EQ(cutEnds->bitmap().pixelAt(1, 0), kB);
    EXPECT_EQ(cutEnds->bitmap().pixelAt(0, 1), kC);
}

TEST(QRLImageCropScaleOrientation, ScalingAppliesTheImageOrientation) {
    // Shown 2 × 3 (stored 3 × 2, first row on the right); doubled, A lands top right.
    const auto result = Ops::imageByScalingNotCroppingForSize(marked(3, 2, Image::Right), {4, 6});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), (ImageSize{4, 6}));
    // A is shown at (1, 0) and B at (1, 2) before scaling; doubled, they cover 2 × 2 blocks whose
    // outer corners are (3, 0) and (3, 5).
    EXPECT_EQ(result->bitmap().pixelAt(3, 0), kA);
    EXPECT_EQ(result->bitmap().pixelAt(3, 5), kB);
}

TEST(QRLImageCropScaleOrientation, EmptyTargetGivesNoImageAndSaysSo) {
    // Must exist before the calls, since the count at the end expects one message from each of the
    // three failures.
    Platform::Testing::LogCapture log;
    const Image source = plain(40, 30);
    EXPECT_FALSE(Ops::imageByScalingNotCroppingForSize(source, {0, 100}));
    EXPECT_FALSE(Ops::imageByScalingNotCroppingForSize(source, {1, 100}));  // 1 × 0.75 → 1 × 0
    EXPECT_FALSE(Ops::imageByScalingAndCroppingForSize(source, {100, 0}));
    EXPECT_EQ(log.count("could not scale image"), 3u);
}

TEST(QRLImageCropScaleOrientation, UprightRedrawTurnsQuarterAndHalfTurns) {
    // Stored 3 × 2 with marks; after the redraw the picture must stand as it is meant to be
    // seen: where EXIF puts the first stored row and column.
    struct Case {
        int orientation;
        ImageSize shown;
        // Where marks A, B and C are expected in the redrawn image, counted from its top left.
        Point a, b, c;
    };
    // For Right, stored (x, y) moves to (1 - y, x), so B goes from (2, 0) to (1, 2). For Left it
    // moves to (y, 2 - x), so B ends at (0, 0).
    const Case cases[] = {
        {Image::Up, {3, 2}, {0, 0}, {2, 0}, {0, 1}},
        {Image::Down, {3, 2}, {2, 1}, {0, 1}, {2, 0}},
        {Image::Left, {2, 3}, {0, 2}, {0, 0}, {1, 2}},
        {Image::Right, {2, 3}, {1, 0}, {1, 2}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const auto upright = Ops::imageCorrectedForCaptureOrientation(marked(3, 2, c.orientation));
        ASSERT_TRUE(upright);
        EXPECT_EQ(upright->size(), c.shown);
        // The turn is now in the pixels; keeping the old orientation would make a viewer turn the
        // picture again.
        EXPECT_EQ(upright->imageOrientation(), Image::Up);
        const ImageBitmap& px = upright->bitmap();
        EXPECT_EQ(px.pixelAt(c.a.x, c.a.y), kA);
        EXPECT_EQ(px.pixelAt(c.b.x, c.b.y), kB);
        EXPECT_EQ(px.pixelAt(c.c.x, c.c.y), kC);
    }
}

TEST(QRLImageCropScaleOrientation, UprightRedrawOfAFullSizePhoto) {
    // Display size 2448 × 3264, stored 3264 × 2448 with its first row on the right.
    const auto upright = Ops::imageCorrectedForCaptureOrientation(marked(3264, 2448, Image::Right));
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->size(), (ImageSize{2448, 3264}));
    const ImageBitmap& px = upright->bitmap();
    // Stored (x, y) moves to (2447 - y, x). Single-pixel marks at the far edges reveal an offset
    // of even one pixel, which a small image might not show.
    EXPECT_EQ(px.pixelAt(2447, 0), kA);
    EXPECT_EQ(px.pixelAt(2447, 3263), kB);
    EXPECT_EQ(px.pixelAt(2446, 0), kC);
    EXPECT_EQ(px.pixelAt(0, 3263), kGrey);
}

TEST(QRLImageCropScaleOrientation, MirroredOrientationsAreDrawnUnturned) {
    // Up-mirrored and down-mirrored keep the stored bitmap exactly as it is.
    for (int orientation : {Image::UpMirrored, Image::DownMirrored}) {
        SCOPED_TRACE(orientation);
        const Image source = marked(3, 2, orientation);
        const auto redrawn = Ops::imageCorrectedForCaptureOrientation(source);
        ASSERT_TRUE(redrawn);
        EXPECT_EQ(redrawn->size(), (ImageSize{3, 2}));
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(redrawn->bitmap().pixelAt(x, y), source.bitmap().pixelAt(x, y));
            }
        }
    }
    // The quarter-turn mirrored ones squeeze the unturned bitmap into the swapped display
    // size: its rows stay rows (top red, bottom blue), they do not become columns.
    for (int orientation : {Image::LeftMirrored, Image::RightMirrored}) {
        SCOPED_TRACE(orientation);
        const Image source =
            imageOf(30, 20, orientation, [](int, int y) { return y < 10 ? kA : kC; });
        const auto redrawn = Ops::imageCorrectedForCaptureOrientation(source);
        ASSERT_TRUE(redrawn);
        EXPECT_EQ(redrawn->size(), (ImageSize{20, 30}));
        EXPECT_EQ(redrawn->bitmap().pixelAt(0, 0), kA);
        // Both ends of the top row are red only if rows stayed rows; a quarter turn would put red
        // and blue at opposite ends.
        EXPECT_EQ(redrawn->bitmap().pixelAt(19, 0), kA);
        EXPECT_EQ(redrawn->bitmap().pixelAt(0, 29), kC);
        EXPECT_EQ(redrawn->bitmap().pixelAt(19, 29), kC);
    }
}

TEST(QRLImageCropScaleOrientation, UprightRedrawTakesAnExplicitOrientation) {
    // An up image redrawn as if taken upside down.
    const auto turned =
        Ops::imageCorrectedForCaptureOrientation(marked(3, 2, Image::Up), Image::Down);
    // The second argument takes the place of the image's own Up. The half turn moves (x, y) to (2
    // - x, 1 - y), so A goes to (2, 1) and B to (0, 1).
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->bitmap().pixelAt(2, 1), kA);
    EXPECT_EQ(turned->bitmap().pixelAt(0, 1), kB);
    // An unknown value is drawn unturned.
    const auto same = Ops::imageCorrectedForCaptureOrientation(marked(3, 2, Image::Up), 42);
    // An unrecognised orientation still yields an image instead of an empty result.
    ASSERT_TRUE(same);
    EXPECT_EQ(same->bitmap().pixelAt(0, 0), kA);
}
