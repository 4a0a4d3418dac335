/*
 * Turns one call's options into a ready picker: the platform picker is made first, then wrapped
 * together with the shared options, then given its source, editing flag and media types. Null
 * options or no platform picker end in null before a wrapper exists.
 */
#include "Plugins/camera/QRLCameraPicker.h"

std::shared_ptr<QRLCameraPicker> QRLCameraPicker::createFromPictureOptions(
    const std::shared_ptr<QRLPictureOptions>& options) {
    if (!options) return nullptr;
    auto platformPicker =
        Platform::ImagePickerController::make(static_cast<long>(options->sourceType));
    if (!platformPicker) return nullptr;
    auto cameraPicker = std::make_shared<QRLCameraPicker>();
    cameraPicker->picker_ = platformPicker;
    cameraPicker->pictureOptions = options;
    platformPicker->setSourceType(static_cast<long>(options->sourceType));
    platformPicker->setAllowsEditing(options->allowsEditing);
    // The camera is tested first, so mediaType has no effect on it: a camera call that names
    // videos is still set to images.
    if (options->sourceType == Platform::UIImagePickerControllerSourceTypeCamera) {
        platformPicker->setMediaTypes({Platform::kUTTypeImage});
        platformPicker->setCameraDevice(static_cast<long>(options->cameraDirection));
    } else if (options->mediaType == MediaTypeAll) {
        platformPicker->setMediaTypes(
            Platform::ImagePickerController::availableMediaTypesForSourceType(
                static_cast<long>(options->sourceType)));
    } else if (options->mediaType == MediaTypeVideo) {
        platformPicker->setMediaTypes({Platform::kUTTypeMovie});
    } else {
        platformPicker->setMediaTypes({Platform::kUTTypeImage});
    }
    return cameraPicker;
}
