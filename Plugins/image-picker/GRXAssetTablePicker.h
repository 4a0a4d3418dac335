#pragma once
// The grid of one album's photos: rows of thumbnails, a tick per photo, a title counting the
// ticked ones and a Done button (none in single-photo mode, where the first tap ends the
// picking). The limit on ticks is the picker's: every tick asks the screens above.
//
// Loading: the album's photos are read, filtered and matched against the pre-selection on the
// global queue into a list of the grid's own; the main thread then installs that list, applies
// the pre-selection through the ticking path (so the limit holds and refuses with one alert),
// reloads, scrolls to the newest row and titles the grid, all in one turn. A grid closed before
// its photos arrive drops them.
//
// Main thread only, except where noted.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Image.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/ViewController.h"
#include "Plugins/image-picker/GRXAssetDelegate.h"

namespace Platform {
class PhotoLibraryGroup;
}
class GRXAsset;
class GRXAssetPickerFilterDelegate;
class GRXAssetSelectionDelegate;

class GRXAssetTablePicker : public Platform::ViewController,
                            public Platform::TableViewDataSource,
                            public GRXAssetDelegate {
  public:
    std::weak_ptr<GRXAssetSelectionDelegate> parent;  // weak: the album list
    std::shared_ptr<Platform::PhotoLibraryGroup> assetGroup;
    bool singleSelection = false;
    bool immediateReturn = false;
    std::string selectedImages;
    std::weak_ptr<GRXAssetPickerFilterDelegate> assetPickerFilterDelegate;  // weak, optional

    /// The photos shown, in library order (empty until they are loaded).
    const std::vector<std::shared_ptr<GRXAsset>>& grxAssets() const { return grxAssets_; }
    std::int32_t columns() const { return columns_; }
    bool isLoaded() const { return loaded_; }
    std::shared_ptr<Platform::TableView> tableView() const { return table_; }

    /// Starts loading the album's photos (done when the view loads).
    void preparePhotos();
    void doneAction();
    std::size_t totalSelectedAssets() const;
    std::vector<std::shared_ptr<GRXAsset>> assetsForIndexPath(Platform::IndexPath indexPath) const;

    bool shouldSelectAsset(const GRXAsset& asset) override;
    void assetSelected(GRXAsset& asset) override;

    long numberOfRowsInSection(Platform::TableView& tableView, long section) override;
    std::shared_ptr<Platform::TableViewCell> cellForRowAtIndexPath(
        Platform::TableView& tableView, Platform::IndexPath indexPath) override;

    void viewWillLayoutSubviews() override;
    void viewWillDisappear(bool animated) override;

    /// How long the grid's first drawing may wait for the thumbnails of the rows in sight.
    static constexpr double kFirstDrawingWait = 0.1;

  protected:
    void loadView() override;
    void viewDidLoad() override;

  private:
    /// Main thread: puts the prepared photos on screen.
    void install(std::vector<std::shared_ptr<GRXAsset>> assets,
                 std::vector<std::size_t> preselected);
    void updateTitle();
    /// Ends the first drawing's wait (while it lasts) once every row in sight shows its
    /// thumbnails.
    void thumbnailShown();
    std::shared_ptr<GRXAssetTablePicker> self();

    std::vector<std::shared_ptr<GRXAsset>> grxAssets_;
    std::int32_t columns_ = 0;
    std::optional<double> laidOutWidth_;
    std::shared_ptr<Platform::TableView> table_;  // the view
    std::optional<Platform::Image> overlayImage_;
    bool loaded_ = false;
    bool preselecting_ = false;
};
