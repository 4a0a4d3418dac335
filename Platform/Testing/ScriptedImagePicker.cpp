/*
 * Answers the picker service's questions from two maps keyed by source type and a stored camera
 * status, and hands out pickers it also keeps. The setters and queries share one mutex and return
 * copies, so nobody holds a reference into the state once the lock is released. A picker does not
 * look back at this state: changing a source later leaves pickers already made as they are.
 */
#include "Platform/Testing/ScriptedImagePicker.h"

namespace Platform::Testing {

std::shared_ptr<ViewController> ScriptedImagePickerController::showScreen() {
    auto screen = std::make_shared<ViewController>();
    reportWillShow(*screen, true);
    return screen;
}

ScriptedImagePicker::ScriptedImagePicker() {
    for (const long source :
         {UIImagePickerControllerSourceTypePhotoLibrary, UIImagePickerControllerSourceTypeCamera,
          UIImagePickerControllerSourceTypeSavedPhotosAlbum}) {
        // No lock is needed here, since no other thread can know the object before its constructor
        // ends.
        available_[source] = true;
        mediaTypes_[source] = {kUTTypeImage};
        if (source != UIImagePickerControllerSourceTypeCamera)
            mediaTypes_[source].push_back(kUTTypeMovie);
    }
}

void ScriptedImagePicker::setAvailable(long sourceType, bool available) {
    std::lock_guard lock(mutex_);
    available_[sourceType] = available;
}

void ScriptedImagePicker::setMediaTypes(long sourceType, std::vector<std::string> mediaTypes) {
    std::lock_guard lock(mutex_);
    mediaTypes_[sourceType] = std::move(mediaTypes);
}

void ScriptedImagePicker::setCameraAuthorizationStatus(std::optional<int> status) {
    std::lock_guard lock(mutex_);
    cameraStatus_ = status;
}

std::vector<std::shared_ptr<ScriptedImagePickerController>> ScriptedImagePicker::pickers() const {
    std::lock_guard lock(mutex_);
    return pickers_;
}

std::shared_ptr<ScriptedImagePickerController> ScriptedImagePicker::lastPicker() const {
    std::lock_guard lock(mutex_);
    return pickers_.empty() ? nullptr : pickers_.back();
}

bool ScriptedImagePicker::isSourceTypeAvailable(long sourceType) const {
    std::lock_guard lock(mutex_);
    const auto found = available_.find(sourceType);
    // A source type that was never set counts as unavailable; looking it up does not add an entry.
    return found != available_.end() && found->second;
}

std::vector<std::string> ScriptedImagePicker::availableMediaTypesForSourceType(
    long sourceType) const {
    std::lock_guard lock(mutex_);
    const auto found = mediaTypes_.find(sourceType);
    return found != mediaTypes_.end() ? found->second : std::vector<std::string>{};
}

std::optional<int> ScriptedImagePicker::cameraAuthorizationStatus() const {
    std::lock_guard lock(mutex_);
    return cameraStatus_;
}

// The source type is ignored, so a picker is made even for a source scripted as unavailable.
std::shared_ptr<ImagePickerController> ScriptedImagePicker::makePicker(long /*sourceType*/) {
    auto picker = std::make_shared<ScriptedImagePickerController>();
    std::lock_guard lock(mutex_);
    // The list shares ownership and never shrinks, so a picker outlives the caller that asked for
    // it.
    pickers_.push_back(picker);
    return picker;
}

}  // namespace Platform::Testing
