#pragma once
// A test double of the image-picker service. A test says which sources are available, what
// media types each offers and what camera permission the platform reports (by default: every
// source available, images for all of them, movies too for the library sources, camera
// authorised); every picker it makes is kept, so the test can find it and answer as the user:
// pick (with media info or through the older image callback), cancel, or move to a screen of
// the picker. Pickers show nothing of their own; they are presented like any screen.
//
// Threads: the service's questions may come from any thread (guarded by one lock); pickers and
// their answers are the main thread's.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/ImagePickerController.h"

namespace Platform::Testing {

class ScriptedImagePickerController : public ImagePickerController {
  public:
    /// The user picked: the delegate hears the info.
    void finish(const ImagePickerInfo& info) { reportFinished(info); }
    /// The user picked, reported through the older callback.
    void finishWithImage(const Image& image, const QRLValue& editingInfo = nullptr) {
        reportFinishedPickingImage(image, editingInfo);
    }
    void cancel() { reportCancelled(); }
    /// The picker moves to a screen of its own (an album's grid): the delegate hears it first,
    /// then the screen is answered so the test can read the title it was given.
    std::shared_ptr<ViewController> showScreen();
};

class ScriptedImagePicker : public ImagePickerService {
  public:
    ScriptedImagePicker();

    void setAvailable(long sourceType, bool available);
    void setMediaTypes(long sourceType, std::vector<std::string> mediaTypes);
    /// Absent: the platform cannot report camera permission.
    void setCameraAuthorizationStatus(std::optional<int> status);

    /// Every picker made, oldest first, and the newest one (null before any).
    std::vector<std::shared_ptr<ScriptedImagePickerController>> pickers() const;
    std::shared_ptr<ScriptedImagePickerController> lastPicker() const;

    bool isSourceTypeAvailable(long sourceType) const override;
    std::vector<std::string> availableMediaTypesForSourceType(long sourceType) const override;
    std::optional<int> cameraAuthorizationStatus() const override;
    std::shared_ptr<ImagePickerController> makePicker(long sourceType) override;

  private:
    mutable std::mutex mutex_;
    std::map<long, bool> available_;
    std::map<long, std::vector<std::string>> mediaTypes_;
    std::optional<int> cameraStatus_ = AVAuthorizationStatusAuthorized;
    std::vector<std::shared_ptr<ScriptedImagePickerController>> pickers_;
};

}  // namespace Platform::Testing
