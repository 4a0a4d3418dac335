// The editing step's square crop frame: where it starts, how moves and zooms are held inside
// the picture, and that the crop is the picture under the frame, upright.
#include "Platform/UI/SquareCropFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Platform/Testing/PhotoLibraryFixtures.h"

namespace {

using Platform::Rect;
using Platform::SquareCropFrame;

TEST(SquareCropFrame, MovesAndZoomsStayInsideThePicture) {
    SquareCropFrame frame({400, 300});
    EXPECT_EQ(frame.rect(), (Rect{50, 0, 300, 300}));
    frame.moveBy(-500, 20);
    EXPECT_EQ(frame.rect(), (Rect{0, 0, 300, 300}));
    frame.zoomBy(2);
    EXPECT_EQ(frame.rect(), (Rect{75, 75, 150, 150}));
    frame.moveBy(1000, 1000);
    EXPECT_EQ(frame.rect(), (Rect{250, 150, 150, 150}));
    frame.zoomBy(0.1);  // out beyond the picture: the largest square, kept inside
    EXPECT_EQ(frame.rect(), (Rect{100, 0, 300, 300}));
    frame.zoomBy(1000);  // in beyond the limit: a tenth of the shorter side
    EXPECT_EQ(frame.rect().width, 30);
    for (const double bad : {0.0, -1.0, static_cast<double>(NAN)}) {
        const auto before = frame.rect();
        frame.zoomBy(bad);
        frame.moveBy(bad, NAN);
        EXPECT_EQ(frame.rect(), before);
    }
}

TEST(SquareCropFrame, TheCropIsThePictureUnderTheFrameUpright) {
    using Platform::Testing::PhotoLibraryFixtures;
    // Stored 40 × 20 with EXIF 6: shown 20 × 40, the stored top-left quarter at the top right.
    const auto image = *Platform::Image::imageWithData(PhotoLibraryFixtures::jpeg(40, 20, 6));
    ASSERT_EQ(image.size(), (Platform::Size{20, 40}));
    SquareCropFrame frame(image.size());
    frame.moveBy(0, -100);  // the top square
    const auto crop = frame.crop(image);
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->size(), (Platform::Size{20, 20}));
    const auto near = [](std::uint32_t pixel, std::uint32_t colour) {
        for (const int shift : {0, 8, 16})
            if (std::abs(int((pixel >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > 40)
                return false;
        return true;
    };
    EXPECT_TRUE(near(crop->bitmap().pixelAt(15, 4), PhotoLibraryFixtures::kCorner));
    EXPECT_TRUE(near(crop->bitmap().pixelAt(4, 4), PhotoLibraryFixtures::kBody));
}

}  // namespace
