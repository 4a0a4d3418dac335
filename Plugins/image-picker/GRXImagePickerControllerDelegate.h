#pragma once
// The client of the picker: it hears the finished selection or the cancel. Main thread only.
#include <memory>
#include <string>
#include <vector>

namespace Platform {
class PhotoLibraryAsset;
}
class GRXImagePickerController;

/// One chosen photo as the picker hands it over: the library photo ("ALAsset") and the first URL
/// of its URL map (the reference URL).
struct GRXPickedMediaInfo {
    std::shared_ptr<Platform::PhotoLibraryAsset> asset;
    std::string referenceURL;
};

class GRXImagePickerControllerDelegate {
  public:
    virtual ~GRXImagePickerControllerDelegate() = default;
    virtual void grxImagePickerControllerDidFinishPickingMediaWithInfo(
        GRXImagePickerController& picker, const std::vector<GRXPickedMediaInfo>& info) = 0;
    virtual void grxImagePickerControllerDidCancel(GRXImagePickerController& picker) = 0;
};
