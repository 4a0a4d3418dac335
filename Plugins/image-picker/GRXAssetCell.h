#pragma once
// One row of a photo grid: up to a row's worth of square thumbnails, each with a tick overlay
// that shows while its photo is ticked. Rows are reused as the grid scrolls (identifier
// "Cell"): filling a row keeps the views it already has and makes only the missing ones.
// Thumbnails are asked of the shared thumbnail loader and arrive on a later turn; one that
// arrives after the row was given other photos is dropped.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Foundation/Image.h"
#include "Platform/UI/TableView.h"

class GRXAsset;

class GRXAssetCell : public Platform::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "Cell";

    GRXAssetCell();
    ~GRXAssetCell() override;
    static std::shared_ptr<GRXAssetCell> initWithStyle(const std::string& reuseIdentifier);

    /// Fills the row with `assets`.
    void setAssets(std::vector<std::shared_ptr<GRXAsset>> assets);
    const std::vector<std::shared_ptr<GRXAsset>>& rowAssets() const { return rowAssets_; }
    const std::vector<std::shared_ptr<Platform::View>>& imageViewArray() const {
        return imageViews_;
    }
    const std::vector<std::shared_ptr<Platform::View>>& overlayViewArray() const {
        return overlayViews_;
    }

    /// The tick picture new overlays show.
    void setOverlayImage(std::optional<Platform::Image> image) { overlayImage_ = std::move(image); }
    /// Heard after a tap changed a tick (the grid retitles).
    void setSelectionChangedHandler(std::function<void()> handler) {
        selectionChanged_ = std::move(handler);
    }
    /// Heard after a thumbnail arrived in one of the row's pictures.
    void setThumbnailShownHandler(std::function<void()> handler) {
        thumbnailShown_ = std::move(handler);
    }
    /// True when every photo of the row shows its thumbnail.
    bool showsEveryThumbnail() const;

    void layoutSubviews() override;
    bool tapped(Platform::Point point) override { return cellTapped(point); }
    /// Toggles the photo under `point` (row coordinates); false when the point hits none.
    bool cellTapped(Platform::Point point);

    /// A tick of our own drawing, for bundles without an "Overlay.png".
    static Platform::Image builtInOverlayImage();

  private:
    void requestThumbnail(std::size_t index);

    std::vector<std::shared_ptr<GRXAsset>> rowAssets_;
    std::vector<std::shared_ptr<Platform::View>> imageViews_;    // owned
    std::vector<std::shared_ptr<Platform::View>> overlayViews_;  // owned
    std::vector<std::uint64_t> thumbnailRequests_;  // the loader's cell number per position
    std::optional<Platform::Image> overlayImage_;
    std::function<void()> selectionChanged_;
    std::function<void()> thumbnailShown_;
};
