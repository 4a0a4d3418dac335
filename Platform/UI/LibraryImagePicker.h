#pragma once
// The photo-library sources of the image picker, over the installed photo library: the albums
// and then an album's grid (the photo-library source), or the saved photos album's grid at once
// (the saved-photos source). The screens are view trees the presenter draws, so the same
// picker runs on the display and in tests. Thumbnails come from the shared thumbnail loader on
// the global queue; a page of the grid holds what fits, with buttons to page on.
//
// A photo is answered with its decoded image (its orientation kept) and its reference URL; a
// video with a copy of its file in the sandbox's temporary folder under a UUID name (the media
// URL). When editing is allowed a photo is cropped first (the crop is the edited image).
// Views are named for tests: "cancel", "back", "album<N>" and "photo<N>" (counted from 1
// in album order), "previous", "next", "title".
//
// The camera source is not offered by this service.
//
// Main thread only; the library's answers are handed back to the main thread.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/PhotoLibrary.h"
#include "Platform/UI/CropEditor.h"
#include "Platform/UI/ImagePickerController.h"

namespace Platform {

class LibraryImagePickerController : public ImagePickerController {
  public:
    enum class Stage { loading, albums, grid, edit, failed };

    Stage stage() const { return stage_; }
    /// The assets the grid shows (those of the picker's media types), oldest first.
    const std::vector<std::shared_ptr<PhotoLibraryAsset>>& gridAssets() const { return assets_; }

    /// The side of a grid cell and the height of the bars, in points.
    static constexpr double kCellSide = 100;
    static constexpr double kSpacing = 4;
    static constexpr double kBarHeight = 44;
    /// Cells of one page in a view of `size`: columns × rows that fit (at least one each).
    static std::pair<int, int> gridShape(Size size);

  protected:
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override { rebuild(); }

  private:
    void showGroups(std::vector<std::shared_ptr<PhotoLibraryGroup>> groups);
    void openGroup(const std::shared_ptr<PhotoLibraryGroup>& group);
    void fail(const std::string& message);
    void pick(std::size_t index);
    void rebuild();
    void addBar(View& root);
    void addAlbums(View& root);
    void addGrid(View& root);
    void requestThumbnail(std::size_t index);

    Stage stage_ = Stage::loading;
    std::string failure_;
    std::vector<std::shared_ptr<PhotoLibraryGroup>> groups_;
    std::shared_ptr<PhotoLibraryGroup> group_;
    std::vector<std::shared_ptr<PhotoLibraryAsset>> assets_;
    std::size_t assetCount_ = 0;          // the album's assets of every kind (for "photo<N>" names)
    std::vector<std::size_t> positions_;  // each grid asset's position in its album
    std::map<std::size_t, Image> thumbnails_;
    std::map<std::size_t, bool> requested_;
    int page_ = 0;
    bool picking_ = false;
    std::optional<CropEditor> editor_;  // while a photo is being cropped
    ImagePickerInfo editing_;           // the photo being cropped
    std::uint64_t cellBase_ = 0;
};

class LibraryImagePickerService : public ImagePickerService {
  public:
    /// The photo-library sources while a library is installed; never the camera.
    bool isSourceTypeAvailable(long sourceType) const override;
    std::vector<std::string> availableMediaTypesForSourceType(long sourceType) const override;
    /// The camera permission is not this service's to report.
    std::optional<int> cameraAuthorizationStatus() const override { return std::nullopt; }
    std::shared_ptr<ImagePickerController> makePicker(long sourceType) override;
};

}  // namespace Platform
