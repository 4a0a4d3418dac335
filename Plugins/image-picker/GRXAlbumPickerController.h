#pragma once
// The picker's first page: the library's albums, the saved photos album called "Camera Roll"
// first, each row with the album's poster, name and photo count. Choosing one opens its grid.
// Albums are read on the turn after the view loads; their posters are drawn off the main
// thread. An album list forwards the grids' questions to the picker.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Image.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/ViewController.h"
#include "Plugins/image-picker/GRXAssetSelectionDelegate.h"

namespace Platform {
class PhotoLibrary;
class PhotoLibraryGroup;
class PlatformError;
}  // namespace Platform
class GRXAssetPickerFilterDelegate;
class GRXAssetTablePicker;

class GRXAlbumPickerController : public Platform::ViewController,
                                 public Platform::TableViewDataSource,
                                 public Platform::TableViewDelegate,
                                 public GRXAssetSelectionDelegate {
  public:
    /// An album with the poster drawn for its row.
    struct Album {
        std::shared_ptr<Platform::PhotoLibraryGroup> group;
        std::optional<Platform::Image> poster;
    };

    std::weak_ptr<GRXAssetSelectionDelegate> parent;  // weak: the picker
    bool singleSelection = false;
    bool immediateReturn = false;
    std::string selectedImages;
    std::weak_ptr<GRXAssetPickerFilterDelegate> assetPickerFilterDelegate;  // weak, optional

    const std::vector<Album>& assetGroups() const { return assetGroups_; }
    std::shared_ptr<Platform::TableView> tableView() const { return table_; }
    /// The grid opened last, while it is on screen.
    std::shared_ptr<GRXAssetTablePicker> openGrid() const { return grid_.lock(); }

    /// Adds a reported album where it belongs: the saved photos album named "Camera Roll" (in
    /// any capitalisation) first, every other one at the end.
    static void insertAlbum(std::vector<Album>& albums, Album album);

    void reloadTableView();

    long numberOfRowsInSection(Platform::TableView& tableView, long section) override;
    std::shared_ptr<Platform::TableViewCell> cellForRowAtIndexPath(
        Platform::TableView& tableView, Platform::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(Platform::TableView& tableView,
                                 Platform::IndexPath indexPath) override;

    void selectedAssets(
        const std::vector<std::shared_ptr<Platform::PhotoLibraryAsset>>& assets) override;
    bool shouldSelectAsset(const std::shared_ptr<Platform::PhotoLibraryAsset>& asset,
                           std::size_t previousCount) override;

    void viewWillLayoutSubviews() override;

  protected:
    void loadView() override;
    void viewDidLoad() override;

  private:
    void enumerateAlbums();
    void albumsFailed(const Platform::PlatformError& error);
    std::shared_ptr<GRXAlbumPickerController> self();

    std::vector<Album> assetGroups_;
    std::shared_ptr<Platform::PhotoLibrary> library_;
    std::shared_ptr<Platform::TableView> table_;  // the view
    std::weak_ptr<GRXAssetTablePicker> grid_;
};
