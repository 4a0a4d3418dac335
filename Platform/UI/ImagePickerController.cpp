#include "Platform/UI/ImagePickerController.h"

#include <algorithm>

namespace Platform {

void ImagePickerControllerDelegate::imagePickerControllerDidFinishPickingImage(
    ImagePickerController& picker, const Image& image, const QRLValue& /*editingInfo*/) {
    ImagePickerInfo info;
    info.mediaType = kUTTypeImage;
    info.originalImage = image;
    imagePickerControllerDidFinishPickingMediaWithInfo(picker, info);
}

ServiceSlot<ImagePickerService>& ImagePickerService::slot() {
    static ServiceSlot<ImagePickerService> slot;
    return slot;
}

bool ImagePickerController::capturesMovies() const {
    const auto offers = [this](const char* type) {
        return std::find(mediaTypes_.begin(), mediaTypes_.end(), type) != mediaTypes_.end();
    };
    if (!offers(kUTTypeMovie)) return false;
    return cameraCaptureMode_ == UIImagePickerControllerCameraCaptureModeVideo ||
           !offers(kUTTypeImage);
}

std::shared_ptr<ImagePickerController> ImagePickerController::make(long sourceType) {
    const auto service = ImagePickerService::shared();
    auto picker = service ? service->makePicker(sourceType) : nullptr;
    // Set here because a service may ignore the argument when it makes the picker; the picker's
    // screens read their source from this property.
    if (picker) picker->setSourceType(sourceType);
    return picker;
}

bool ImagePickerController::isSourceTypeAvailable(long sourceType) {
    const auto service = ImagePickerService::shared();
    return service && service->isSourceTypeAvailable(sourceType);
}

std::vector<std::string> ImagePickerController::availableMediaTypesForSourceType(long sourceType) {
    const auto service = ImagePickerService::shared();
    return service ? service->availableMediaTypesForSourceType(sourceType)
                   : std::vector<std::string>{};
}

std::optional<int> ImagePickerController::cameraAuthorizationStatus() {
    const auto service = ImagePickerService::shared();
    return service ? service->cameraAuthorizationStatus() : std::nullopt;
}

void ImagePickerController::reportFinished(const ImagePickerInfo& info) {
    // The locked pointer keeps the delegate alive until the callback returns, even if the callback
    // drops its last other owner. The other reports do the same.
    if (const auto delegate = delegate_.lock())
        delegate->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

void ImagePickerController::reportFinishedPickingImage(const Image& image,
                                                       const QRLValue& editingInfo) {
    if (const auto delegate = delegate_.lock())
        delegate->imagePickerControllerDidFinishPickingImage(*this, image, editingInfo);
}

void ImagePickerController::reportCancelled() {
    if (const auto delegate = delegate_.lock()) delegate->imagePickerControllerDidCancel(*this);
}

void ImagePickerController::reportWillShow(ViewController& screen, bool animated) {
    if (const auto delegate = delegate_.lock())
        delegate->navigationControllerWillShowViewController(*this, screen, animated);
}

}  // namespace Platform
