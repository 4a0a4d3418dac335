#pragma once
// The picker of one "takePicture" call: the platform picker the installed service makes,
// configured from the call's options, with what the call's answer needs (its callback id, the
// web view) and, on large screens, the popover that hosts it. The status bar is the desktop
// window's own, so the phone's status-bar hiding has nothing to do here.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/ImagePickerController.h"
#include "Platform/UI/PopoverController.h"
#include "Plugins/camera/QRLPictureOptions.h"

namespace Platform {
class WebView;
}

class QRLCameraPicker {
  public:
    /// A picker of the installed service set up from `options`: its source and editing, and for
    /// the camera still images only from the chosen camera, for the library sources the media
    /// the option names (all the source offers, movies, or still images). Null without a
    /// service.
    static std::shared_ptr<QRLCameraPicker> createFromPictureOptions(
        const std::shared_ptr<QRLPictureOptions>& options);

    const std::shared_ptr<Platform::ImagePickerController>& picker() const { return picker_; }

    std::shared_ptr<QRLPictureOptions> pictureOptions;  // owned
    std::optional<std::string> callbackId;
    std::shared_ptr<Platform::PopoverController> pickerPopoverController;  // owned, or none
    std::shared_ptr<Platform::WebView> webView;                            // owned

  private:
    std::shared_ptr<Platform::ImagePickerController> picker_;  // owned
};
