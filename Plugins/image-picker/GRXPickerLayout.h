#pragma once
// The arithmetic of the picker's screens, apart from any display: how many thumbnails a grid
// row holds for a width, how many rows an album needs, which photos a row shows, where each
// thumbnail stands in its row and which one a tap hits, and the texts the screens show.
#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Geometry.h"

namespace GRXPickerLayout {

inline constexpr double kAlbumRowHeight = 57;
inline constexpr double kGridRowHeight = 79;
inline constexpr double kThumbnailSide = 75;
inline constexpr double kThumbnailSpacing = 4;
inline constexpr double kThumbnailTop = 2;
/// The width one thumbnail takes in a row when columns are counted.
inline constexpr double kColumnWidth = 80;
/// The columns a grid falls back to when its width gave none.
inline constexpr std::int32_t kFallbackColumns = 4;

/// Thumbnails per row for a view `width` wide: width / 80, truncated.
std::int32_t columnsForWidth(double width);
/// The columns a row count is computed with: `columns`, or 4 when that is not positive.
std::int32_t effectiveColumns(std::int32_t columns);
/// Rows for `count` photos: the ceiling of count / columns, in single precision.
long rowCount(std::size_t count, std::int32_t columns);

/// The photos of one row: the first index and how many.
struct RowRange {
    std::size_t first = 0;
    std::size_t count = 0;
    friend bool operator==(const RowRange&, const RowRange&) = default;
};
/// Row `row` of `count` photos in rows of `columns`: a full row, or the rest for the last one
/// (none past the end).
RowRange rowContents(long row, std::size_t count, std::int32_t columns);

/// Where the first thumbnail of a row of `n` stands, so that the row is centred in `rowWidth`.
double firstThumbnailX(double rowWidth, std::size_t n);
/// The frame of thumbnail `i` in a row of `n`, in the row's coordinates.
Platform::Rect thumbnailFrame(double rowWidth, std::size_t n, std::size_t i);
/// The thumbnail of a row of `n` under `point` (row coordinates), or none (a gap, beside).
std::optional<std::size_t> thumbnailAt(double rowWidth, std::size_t n, Platform::Point point);

/// "3 Foto's": the grid's title for `ticked` ticked photos.
std::string selectionTitle(long ticked);
/// "Camera Roll (12)": an album row's text.
std::string albumRowText(const std::string& name, long photoCount);
/// The key a photo is named by in a pre-selection: its URL after the first "//", up to a second.
std::string preselectionKey(const std::string& url);

}  // namespace GRXPickerLayout
