/*
 * Answers each request by its source type: the camera goes to GstCameraSession, any other value to
 * the library service in library_, whose answers are passed on unchanged.
 */
#include "Platform/Gtk/GtkImagePicker.h"

#include "Platform/Gtk/GstCameraSession.h"
#include "Platform/UI/CameraPickerController.h"

namespace Platform {

bool GtkImagePicker::isSourceTypeAvailable(long sourceType) const {
    if (sourceType == UIImagePickerControllerSourceTypeCamera)
        return GstCameraSession::isAvailable();
    return library_.isSourceTypeAvailable(sourceType);
}

std::vector<std::string> GtkImagePicker::availableMediaTypesForSourceType(long sourceType) const {
    if (sourceType == UIImagePickerControllerSourceTypeCamera) {
        // Without a camera the list is empty, so no media type is offered for a source that cannot
        // be opened.
        if (!isSourceTypeAvailable(sourceType)) return {};
        std::vector<std::string> types{kUTTypeImage};
        if (GstCameraSession::canEncodeMovies()) types.push_back(kUTTypeMovie);
        return types;
    }
    return library_.availableMediaTypesForSourceType(sourceType);
}

std::optional<int> GtkImagePicker::cameraAuthorizationStatus() const {
    return GstCameraSession::authorizationStatus(0);
}

std::shared_ptr<ImagePickerController> GtkImagePicker::makePicker(long sourceType) {
    if (sourceType != UIImagePickerControllerSourceTypeCamera)
        return library_.makePicker(sourceType);
    return std::make_shared<CameraPickerController>(
        [](long cameraDevice) -> std::unique_ptr<CameraSession> {
            // A negative index is taken as 0, the first device: cast directly, -1 would become the
            // largest std::size_t. The result may be null, as forDevice finds no device.
            return GstCameraSession::forDevice(
                cameraDevice < 0 ? 0 : static_cast<std::size_t>(cameraDevice));
        });
}

}  // namespace Platform
