#pragma once
// The camera screen of one photo or movie capture: the platform picker the installed service
// makes for the camera, with what the capture's answer needs (its callback id, and the MIME
// type a photo is encoded as). The status bar is the desktop window's own, so the phone's
// status-bar hiding has nothing to do here.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/ImagePickerController.h"

class QRLImagePicker {
  public:
    /// A camera picker of the installed service; null without one.
    static std::shared_ptr<QRLImagePicker> make();

    const std::shared_ptr<Platform::ImagePickerController>& picker() const { return picker_; }

    std::string callbackId;
    /// "image/png" makes the photo a PNG; nothing sets it, so photos are JPEG.
    std::optional<std::string> mimeType;
    int quality = 0;  // kept for the page's sake; photos are encoded at the fixed quality

  private:
    std::shared_ptr<Platform::ImagePickerController> picker_;  // owned
};
