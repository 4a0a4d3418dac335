/*
 * Wraps a new platform camera picker, leaving the callback id empty for the caller.
 */
#include "Plugins/media-capture/QRLImagePicker.h"

std::shared_ptr<QRLImagePicker> QRLImagePicker::make() {
    auto platformPicker =
        Platform::ImagePickerController::make(Platform::UIImagePickerControllerSourceTypeCamera);
    // Checked before wrapping, so a non-null result always holds a picker.
    if (!platformPicker) return nullptr;
    auto picker = std::make_shared<QRLImagePicker>();
    picker->picker_ = std::move(platformPicker);
    return picker;
}
