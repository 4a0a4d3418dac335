/*
 * Stateless arithmetic and texts shared by the picker's screens. Row counts and row contents both
 * go through effectiveColumns, so they agree on the length of a row, and hit testing uses the same
 * frames as the layout.
 */
#include "Plugins/image-picker/GRXPickerLayout.h"

#include <cmath>
#include <limits>

#include "Platform/Foundation/QRLFormat.h"

namespace GRXPickerLayout {

std::int32_t columnsForWidth(double width) {
    const double columns = width / kColumnWidth;
    // 0 stands for no usable width, and effectiveColumns later turns it into the fallback.
    if (!std::isfinite(columns) || columns <= 0) return 0;
    // Clamped before the cast, since converting a double outside the integer's range is undefined.
    // The cast drops a partial column.
    if (columns >= std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(columns);
}

std::int32_t effectiveColumns(std::int32_t columns) {
    return columns <= 0 ? kFallbackColumns : columns;
}

// Rounds up so that a partly filled last row counts: 10 photos in 4 columns give 2.5, hence 3
// rows.
long rowCount(std::size_t count, std::int32_t columns) {
    const float rows =
        std::ceil(static_cast<float>(count) / static_cast<float>(effectiveColumns(columns)));
    return static_cast<long>(rows);
}

RowRange rowContents(long row, std::size_t count, std::int32_t columns) {
    const auto perRow = static_cast<std::size_t>(effectiveColumns(columns));
    if (row < 0) return {};
    const std::size_t first = static_cast<std::size_t>(row) * perRow;
    if (first >= count) return {first, 0};
    // The last row takes what is left: row 2 of 10 photos in 4 columns starts at 8 and holds 2.
    return {first, perRow < count - first ? perRow : count - first};
}

double firstThumbnailX(double rowWidth, std::size_t n) {
    const double count = static_cast<double>(n);
    // n thumbnails have n - 1 gaps between them, so one spacing is taken off again. Half of the
    // remaining width goes to the left, which centres short rows too.
    return (rowWidth - (kThumbnailSide * count + kThumbnailSpacing * count - kThumbnailSpacing)) *
           0.5;
}

Platform::Rect thumbnailFrame(double rowWidth, std::size_t n, std::size_t i) {
    const double x0 = firstThumbnailX(rowWidth, n);
    return {x0 + (kThumbnailSide + kThumbnailSpacing) * static_cast<double>(i), kThumbnailTop,
            kThumbnailSide, kThumbnailSide};
}

// A point in a gap or margin belongs to no thumbnail and gives nullopt.
std::optional<std::size_t> thumbnailAt(double rowWidth, std::size_t n, Platform::Point point) {
    for (std::size_t i = 0; i < n; ++i)
        if (thumbnailFrame(rowWidth, n, i).contains(point)) return i;
    return std::nullopt;
}

std::string selectionTitle(long ticked) {
    return QRLFormat("%d %s", static_cast<int>(ticked), "Foto's");
}

std::string albumRowText(const std::string& name, long photoCount) {
    return QRLFormat("%@ (%ld)", name, photoCount);
}

std::string preselectionKey(const std::string& url) {
    const auto first = url.find("//");
    if (first == std::string::npos) return {};
    const auto start = first + 2;
    const auto second = url.find("//", start);
    return url.substr(start, second == std::string::npos ? std::string::npos : second - start);
}

}  // namespace GRXPickerLayout
