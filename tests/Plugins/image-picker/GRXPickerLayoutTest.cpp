#include "Plugins/image-picker/GRXPickerLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace GRXPickerLayout;

TEST(GRXPickerLayoutTest, ColumnsComeFromTheWidthTruncated) {
    const struct {
        double width;
        std::int32_t columns;
    } cases[] = {{320, 4},  {768, 9},          {1024, 12},
                 {79.9, 0}, {80, 1},           {0, 0},
                 {-160, 0}, {std::nan(""), 0}, {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& c : cases) EXPECT_EQ(columnsForWidth(c.width), c.columns) << c.width;
}

TEST(GRXPickerLayoutTest, RowsAreTheCeilingAndNoColumnsCountAsFour) {
    const struct {
        std::size_t count;
        std::int32_t columns;
        long rows;
    } cases[] = {{10, 4, 3}, {8, 4, 2},  {0, 4, 0},     {1, 9, 1},
                 {9, 0, 3},  {9, -2, 3}, {5000, 9, 556}};
    for (const auto& c : cases)
        EXPECT_EQ(rowCount(c.count, c.columns), c.rows) << c.count << " in " << c.columns;
    EXPECT_EQ(effectiveColumns(0), 4);
    EXPECT_EQ(effectiveColumns(7), 7);
}

TEST(GRXPickerLayoutTest, RowsHoldFullRowsThenTheRest) {
    EXPECT_EQ(rowContents(0, 10, 4), (RowRange{0, 4}));
    EXPECT_EQ(rowContents(1, 10, 4), (RowRange{4, 4}));
    EXPECT_EQ(rowContents(2, 10, 4), (RowRange{8, 2}));
    EXPECT_EQ(rowContents(3, 10, 4).count, 0u);
    EXPECT_EQ(rowContents(-1, 10, 4).count, 0u);
    EXPECT_EQ(rowContents(1, 8, 4), (RowRange{4, 4}));  // exactly full: not a partial row
}

TEST(GRXPickerLayoutTest, ThumbnailsAreCentredAndSpaced) {
    // A full row of 4 at 320: 4 × 75 + 3 × 4 = 312, so 4 on either side.
    EXPECT_DOUBLE_EQ(firstThumbnailX(320, 4), 4);
    // The last row of 2: x0 = (width − 154) × 0.5.
    EXPECT_DOUBLE_EQ(firstThumbnailX(320, 2), (320 - 154) * 0.5);
    EXPECT_DOUBLE_EQ(firstThumbnailX(768, 2), (768 - 154) * 0.5);
    EXPECT_EQ(thumbnailFrame(320, 4, 0), (Platform::Rect{4, 2, 75, 75}));
    EXPECT_EQ(thumbnailFrame(320, 4, 3), (Platform::Rect{4 + 3 * 79, 2, 75, 75}));
    EXPECT_EQ(thumbnailFrame(320, 2, 1), (Platform::Rect{83 + 79, 2, 75, 75}));
}

TEST(GRXPickerLayoutTest, TapsHitOnlyThumbnails) {
    const struct {
        Platform::Point point;
        std::optional<std::size_t> hit;
    } cases[] = {
        {{4, 2}, 0},                // the top-left corner belongs to the thumbnail
        {{78.9, 76.9}, 0},          // just inside the far corner
        {{79, 40}, std::nullopt},   // the far edge is the gap's
        {{81, 40}, std::nullopt},   // in the 4-point gap
        {{83, 40}, 1},              // the next one starts after the gap
        {{2, 40}, std::nullopt},    // beside the row
        {{317, 40}, std::nullopt},  // beside, at the right
        {{40, 1}, std::nullopt},    // above the thumbnails
        {{40, 77}, std::nullopt},   // below them
        {{315.9, 40}, 3},
        {{316, 40}, std::nullopt},  // the last far edge
    };
    for (const auto& c : cases)
        EXPECT_EQ(thumbnailAt(320, 4, c.point), c.hit) << c.point.x << "," << c.point.y;
    // A centred last row of 2 at 320: thumbnails from 83 and 162.
    EXPECT_EQ(thumbnailAt(320, 2, {10, 40}), std::nullopt);
    EXPECT_EQ(thumbnailAt(320, 2, {83, 40}), 0u);
    EXPECT_EQ(thumbnailAt(320, 2, {236.5, 40}), 1u);
    EXPECT_EQ(thumbnailAt(320, 2, {237, 40}), std::nullopt);
    EXPECT_EQ(thumbnailAt(320, 0, {83, 40}), std::nullopt);
}

TEST(GRXPickerLayoutTest, Texts) {
    EXPECT_EQ(selectionTitle(3), "3 Foto's");
    EXPECT_EQ(selectionTitle(0), "0 Foto's");
    EXPECT_EQ(albumRowText("Camera Roll", 12), "Camera Roll (12)");
    const struct {
        const char* url;
        const char* key;
    } keys[] = {
        {"assets-library://asset/asset.JPG?id=1&ext=JPG", "asset/asset.JPG?id=1&ext=JPG"},
        {"a://b//c", "b"},
        {"no-scheme", ""},
        {"x://", ""},
    };
    for (const auto& k : keys) EXPECT_EQ(preselectionKey(k.url), k.key) << k.url;
}

}  // namespace
