#pragma once
// The several-photo picker: a navigation screen whose first page is the album list. It holds
// the limit on ticked photos (with its alert), turns the finished selection into info
// dictionaries for its client and tells the client of a cancel. It tells its client at most
// once: a second Done, Cancel or immediate return in the same picking is ignored.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/UI/NavigationController.h"
#include "Plugins/image-picker/GRXAssetSelectionDelegate.h"
#include "Plugins/image-picker/GRXImagePickerControllerDelegate.h"

class GRXAlbumPickerController;

class GRXImagePickerController : public Platform::NavigationController,
                                 public GRXAssetSelectionDelegate {
  public:
    std::int64_t maximumImagesCount = 4;
    bool returnsOriginalImage = false;
    std::weak_ptr<GRXImagePickerControllerDelegate> imagePickerDelegate;  // weak: the client

    /// A picker whose first page is `root` (the caller makes itself the album list's parent).
    static std::shared_ptr<GRXImagePickerController> initWithRootViewController(
        std::shared_ptr<GRXAlbumPickerController> root);
    /// A picker that makes its own album list and is its parent.
    static std::shared_ptr<GRXImagePickerController> initImagePicker();

    std::shared_ptr<GRXAlbumPickerController> albumPicker() const;

    void cancelImagePicker();
    bool shouldSelectAsset(const std::shared_ptr<Platform::PhotoLibraryAsset>& asset,
                           std::size_t previousCount) override;
    void selectedAssets(
        const std::vector<std::shared_ptr<Platform::PhotoLibraryAsset>>& assets) override;

    /// The limit alert's texts, through the main bundle's localized strings.
    static std::string limitAlertTitle(std::int64_t limit);
    static std::string limitAlertMessage(std::int64_t limit);
    static std::string limitAlertButton();

  private:
    bool finished_ = false;
};
