#include "Plugins/image-picker/GRXAssetCell.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/ImageBitmap.h"
#include "Platform/Foundation/PhotoLibrary.h"
#include "Plugins/image-picker/GRXAsset.h"
#include "Plugins/image-picker/GRXPickerLayout.h"

namespace {

// Numbers are unique across all cells of the process, so a cell that cancels its own requests
// cannot cancel those of another row.
std::uint64_t nextThumbnailRequest() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

/// Distance from `p` to the segment a–b.
double distanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    // t is how far along the segment the nearest point lies, clamped so that a point beyond an end
    // is measured to that end. The two ends must differ, since their squared distance is the
    // divisor.
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

std::uint32_t premultiplied(double alpha, std::uint32_t red, std::uint32_t green,
                            std::uint32_t blue) {
    const auto a = static_cast<std::uint32_t>(std::lround(alpha * 255));
    // Adding 127 rounds to the nearest value instead of down. Alpha 0.35 gives a = 89, and a white
    // channel becomes (255 * 89 + 127) / 255 = 89; with alpha 1 the colours stay as they are.
    const auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | scale(red) << 16 | scale(green) << 8 | scale(blue);
}

}  // namespace

GRXAssetCell::GRXAssetCell() : TableViewCell(kReuseIdentifier) {
    imageViews_.reserve(4);
    overlayViews_.reserve(4);
}

GRXAssetCell::~GRXAssetCell() {
    for (const auto request : thumbnailRequests_)
        Platform::PhotoLibraryThumbnailLoader::shared().cancel(request);
}

std::shared_ptr<GRXAssetCell> GRXAssetCell::initWithStyle(const std::string& reuseIdentifier) {
    (void)reuseIdentifier;  // every grid row is a "Cell"
    // The cell has to be owned by a shared_ptr, because requestThumbnail calls shared_from_this.
    return std::make_shared<GRXAssetCell>();
}

void GRXAssetCell::setAssets(std::vector<std::shared_ptr<GRXAsset>> assets) {
    rowAssets_ = std::move(assets);
    // Views left over from a longer row must leave the screen; layoutSubviews adds back only those
    // this row uses.
    for (const auto& view : imageViews_) view->removeFromSuperview();
    for (const auto& view : overlayViews_) view->removeFromSuperview();
    for (std::size_t i = 0; i < rowAssets_.size(); ++i) {
        // An image view and its request number are made together, so one index fits both arrays.
        // The number stays with the position through later fills.
        if (i == imageViews_.size()) {
            imageViews_.push_back(Platform::View::make({}, Platform::View::Kind::image));
            thumbnailRequests_.push_back(nextThumbnailRequest());
        }
        // A reused view shows nothing until its own photo's thumbnail arrives.
        imageViews_[i]->setImage(std::nullopt);
        requestThumbnail(i);
        if (i == overlayViews_.size()) {
            auto overlay = Platform::View::make({}, Platform::View::Kind::image);
            overlay->setImage(overlayImage_ ? overlayImage_ : builtInOverlayImage());
            overlayViews_.push_back(std::move(overlay));
        }
        // A reused overlay still has the state of the previous photo, so its visibility is set on
        // each fill.
        overlayViews_[i]->setHidden(!rowAssets_[i]->selected());
    }
    // Positions past this row's photos keep their views but forget what they were loading.
    for (std::size_t i = rowAssets_.size(); i < thumbnailRequests_.size(); ++i)
        Platform::PhotoLibraryThumbnailLoader::shared().cancel(thumbnailRequests_[i]);
    layoutSubviews();
}

void GRXAssetCell::requestThumbnail(std::size_t index) {
    const auto asset = rowAssets_[index]->asset();
    if (!asset) return;
    const std::weak_ptr<GRXAssetCell> weakCell =
        std::static_pointer_cast<GRXAssetCell>(shared_from_this());
    const std::weak_ptr<GRXAsset> weakPhoto = rowAssets_[index];
    Platform::PhotoLibraryThumbnailLoader::shared().requestThumbnail(
        thumbnailRequests_[index], asset,
        [weakCell, weakPhoto, index](const Platform::Image& thumbnail) {
            Platform::dispatchMain([weakCell, weakPhoto, index, thumbnail] {
                const auto cell = weakCell.lock();
                const auto photo = weakPhoto.lock();
                if (!cell || !photo || index >= cell->rowAssets_.size() ||
                    cell->rowAssets_[index] != photo)
                    return;
                cell->imageViews_[index]->setImage(thumbnail);
                if (cell->thumbnailShown_) cell->thumbnailShown_();
            });
        });
}

bool GRXAssetCell::showsEveryThumbnail() const {
    for (std::size_t i = 0; i < rowAssets_.size(); ++i)
        if (!imageViews_[i]->image()) return false;
    return true;
}

void GRXAssetCell::layoutSubviews() {
    const double width = frame().width;
    const std::size_t n = rowAssets_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Platform::Rect frame = GRXPickerLayout::thumbnailFrame(width, n, i);
        imageViews_[i]->setFrame(frame);
        overlayViews_[i]->setFrame(frame);
        // After a fill the views have no superview and are added here; on a plain relayout they
        // are already in place and only their frames change.
        if (imageViews_[i]->superview().get() != this) addSubview(imageViews_[i]);
        if (overlayViews_[i]->superview().get() != this) addSubview(overlayViews_[i]);
    }
}

bool GRXAssetCell::cellTapped(Platform::Point point) {
    const auto hit = GRXPickerLayout::thumbnailAt(frame().width, rowAssets_.size(), point);
    if (!hit) return false;
    const auto& photo = rowAssets_[*hit];
    photo->setSelected(!photo->selected());
    // Read back from the photo, because the grid may have refused the tick and the overlay must
    // then stay hidden.
    overlayViews_[*hit]->setHidden(!photo->selected());
    if (selectionChanged_) selectionChanged_();
    return true;
}

// The picture is drawn once, on first use, and the same image is returned from then on.
Platform::Image GRXAssetCell::builtInOverlayImage() {
    // A light wash over the thumbnail with a white tick in a blue disc at the lower right.
    static const Platform::Image image = [] {
        const int side = static_cast<int>(GRXPickerLayout::kThumbnailSide);
        auto bitmap = Platform::ImageBitmap::allocate(side, side);
        // The centre is 14 in from the right and bottom edges and the radius is 11, which leaves a
        // margin of 3 around the disc.
        const double cx = side - 14, cy = side - 14, radius = 11;
        for (int y = 0; y < side; ++y) {
            std::uint32_t* row = bitmap->row(y);
            for (int x = 0; x < side; ++x) {
                // Each pixel is measured from its centre, hence the half.
                const double px = x + 0.5, py = y + 0.5;
                std::uint32_t pixel = premultiplied(0.35, 255, 255, 255);
                if (std::hypot(px - cx, py - cy) <= radius) {
                    // The tick is two strokes that meet at (cx - 2, cy + 4). The distance to the
                    // nearer one decides the colour: up to 1.6 is white, so the strokes are 3.2
                    // wide with round ends.
                    const double tick =
                        std::min(distanceToSegment(px, py, cx - 6, cy, cx - 2, cy + 4),
                                 distanceToSegment(px, py, cx - 2, cy + 4, cx + 6, cy - 5));
                    pixel = tick <= 1.6 ? premultiplied(1, 255, 255, 255)
                                        : premultiplied(1, 0x1E, 0x78, 0xFF);
                }
                row[x] = pixel;
            }
        }
        return *Platform::Image::imageWithBitmap(std::move(*bitmap));
    }();
    return image;
}
