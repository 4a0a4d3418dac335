#pragma once
// The several-photo picker plugin ("getPictures"): shows the album list and photo grid, and
// when the user is done writes each chosen photo as a JPEG into the temporary folder (scaled to
// fit a box when one is given) and answers with the library URL and the file URL of each, in
// the grid's order. Cancelling answers with an empty list. One picking at a time: a call while
// a picker is open is answered at once with an error, and every call is answered once.
//
// Main thread only: the action, the picker's callbacks and the file writes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Image.h"
#include "Platform/Foundation/QRLValue.h"
#include "Plugins/image-picker/GRXImagePickerControllerDelegate.h"
#include "QuorvelLib/Classes/QRLPlugin.h"

namespace Platform {
class PhotoLibraryAsset;
}
class GRXImagePickerController;

class VIRPicker : public QRLPlugin, public GRXImagePickerControllerDelegate {
  public:
    std::string className() const override { return "VIRPicker"; }
    const ActionTable& actionTable() const override;

    void getPictures(const QRLInvokedUrlCommand& command);

    void grxImagePickerControllerDidFinishPickingMediaWithInfo(
        GRXImagePickerController& picker, const std::vector<GRXPickedMediaInfo>& info) override;
    void grxImagePickerControllerDidCancel(GRXImagePickerController& picker) override;

    /// `image` drawn at the size that fits `box` without cropping (a zero side of the box sets
    /// no limit; a larger box enlarges); none, logged, when it cannot be drawn.
    static std::optional<Platform::Image> imageByScalingNotCroppingForSize(
        const Platform::Image& image, Platform::ImageSize box);
    /// The size that drawing gets, not rounded.
    static Platform::ImageSize scaledSizeNotCropping(Platform::ImageSize image,
                                                     Platform::ImageSize box);

    /// The picker on screen, or null.
    std::shared_ptr<GRXImagePickerController> imagePicker() const { return picker_; }
    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    std::int64_t quality() const { return quality_; }
    const std::string& selectedImages() const { return selectedImages_; }

  private:
    /// The JPEG bytes of one chosen photo, or none when it cannot be read or drawn.
    std::optional<QRLData> jpegForAsset(const Platform::PhotoLibraryAsset& asset) const;
    void dismissPicker();

    std::optional<std::string> callbackId_;  // the call in progress
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    std::int64_t quality_ = 0;
    std::string selectedImages_;
    std::shared_ptr<GRXImagePickerController> picker_;  // owned while presented: a call is open
};
