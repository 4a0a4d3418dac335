#pragma once
// The program's image-picker service: the library sources over the installed photo library,
// and the camera when GStreamer finds a video source and has the elements the camera pipeline
// needs; the camera offers movies too when the H.264 encoder and the QuickTime muxer are
// installed, with the microphone's sound where there is one. The camera's permission is that of
// the first device's node.
//
// Threads: as ImagePickerService.
#include "Platform/UI/LibraryImagePicker.h"

namespace Platform {

class GtkImagePicker : public ImagePickerService {
  public:
    bool isSourceTypeAvailable(long sourceType) const override;
    std::vector<std::string> availableMediaTypesForSourceType(long sourceType) const override;
    std::optional<int> cameraAuthorizationStatus() const override;
    std::shared_ptr<ImagePickerController> makePicker(long sourceType) override;

  private:
    LibraryImagePickerService library_;
};

}  // namespace Platform
