#pragma once
// The platform's image picker: a screen that lets the user take a photo with a camera or pick a
// photo or video from the photo library, and tells its delegate what was chosen. The installed
// image-picker service says which sources exist, which media types each offers and whether the
// application may use the camera, and makes the pickers; with no service installed no source
// is available and no picker can be made.
//
// Threads: the service's questions (availability, media types, camera permission) may be asked
// from any thread; pickers are screens, made and used on the main thread only, and their
// delegates are called there.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Image.h"
#include "Platform/Foundation/QRLValue.h"
#include "Platform/Foundation/ServiceSlot.h"
#include "Platform/UI/ViewController.h"

namespace Platform {

/// The media types a picker offers, as type identifiers.
inline constexpr const char* kUTTypeImage = "public.image";
inline constexpr const char* kUTTypeMovie = "public.movie";
/// Video without sound; some cameras offer only this for moving pictures.
inline constexpr const char* kUTTypeVideo = "public.video";

/// The picker's sources, with the platform's values.
enum ImagePickerControllerSourceType : long {
    UIImagePickerControllerSourceTypePhotoLibrary = 0,
    UIImagePickerControllerSourceTypeCamera = 1,
    UIImagePickerControllerSourceTypeSavedPhotosAlbum = 2,
};

/// The camera a camera picker uses.
enum ImagePickerControllerCameraDevice : long {
    UIImagePickerControllerCameraDeviceRear = 0,
    UIImagePickerControllerCameraDeviceFront = 1,
};

/// What a camera picker captures when it offers both photos and movies.
enum ImagePickerControllerCameraCaptureMode : long {
    UIImagePickerControllerCameraCaptureModePhoto = 0,
    UIImagePickerControllerCameraCaptureModeVideo = 1,
};

/// The camera permission, with the platform's values.
enum CameraAuthorizationStatus : int {
    AVAuthorizationStatusNotDetermined = 0,
    AVAuthorizationStatusRestricted = 1,
    AVAuthorizationStatusDenied = 2,
    AVAuthorizationStatusAuthorized = 3,
};

/// What the user picked: the platform's info dictionary as a record.
struct ImagePickerInfo {
    std::string mediaType;                    // kUTTypeImage or kUTTypeMovie
    std::optional<Image> originalImage;       // the photo as taken or stored
    std::optional<Image> editedImage;         // the user's crop, when editing was allowed
    std::optional<std::string> referenceURL;  // the library asset's URL (library sources)
    std::optional<std::string> mediaURL;      // a picked movie's copy in the temporary folder
    /// The capture's image properties ("Orientation", "{Exif}", "{TIFF}"); photos taken with
    /// the camera carry them, library photos do not.
    std::optional<QRLValue> mediaMetadata;
};

class ImagePickerController;

class ImagePickerControllerDelegate {
  public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(
        ImagePickerController& picker, const ImagePickerInfo& info) = 0;
    /// The older callback: the picked image and the editing info ("crop rectangle" and the
    /// like; may be null). Pickers that report media info never call it. By default the image
    /// is reported as a photo's media info (the editing info holds no picture of its own).
    virtual void imagePickerControllerDidFinishPickingImage(ImagePickerController& picker,
                                                            const Image& image,
                                                            const QRLValue& editingInfo);
    virtual void imagePickerControllerDidCancel(ImagePickerController& picker) = 0;
    /// The picker is about to show one of its own screens (an album, a grid, the camera).
    virtual void navigationControllerWillShowViewController(ImagePickerController& picker,
                                                            ViewController& screen,
                                                            bool animated) = 0;
};

class ImagePickerController : public ViewController {
  public:
    long sourceType() const { return sourceType_; }
    void setSourceType(long sourceType) { sourceType_ = sourceType; }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allowsEditing) { allowsEditing_ = allowsEditing; }
    const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
    void setMediaTypes(std::vector<std::string> mediaTypes) { mediaTypes_ = std::move(mediaTypes); }
    long cameraDevice() const { return cameraDevice_; }
    void setCameraDevice(long cameraDevice) { cameraDevice_ = cameraDevice; }
    long cameraCaptureMode() const { return cameraCaptureMode_; }
    void setCameraCaptureMode(long mode) { cameraCaptureMode_ = mode; }
    /// The longest movie the camera records, in seconds; recording stops by itself there.
    double videoMaximumDuration() const { return videoMaximumDuration_; }
    void setVideoMaximumDuration(double seconds) { videoMaximumDuration_ = seconds; }
    /// A camera picker records movies when it offers them and either captures video or offers
    /// nothing else.
    bool capturesMovies() const;

    /// The ten minutes a movie may last unless a caller says otherwise.
    static constexpr double kDefaultVideoMaximumDuration = 600;

    /// Held weakly: once the delegate is gone, nothing is told.
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }

    /// A picker of the installed service for `sourceType` (its source set); null when there is
    /// none.
    static std::shared_ptr<ImagePickerController> make(long sourceType);
    /// The installed service's answers; without one no source is available and none offers
    /// anything.
    static bool isSourceTypeAvailable(long sourceType);
    static std::vector<std::string> availableMediaTypesForSourceType(long sourceType);
    /// The camera permission; absent when the platform cannot report one.
    static std::optional<int> cameraAuthorizationStatus();

  protected:
    // What a picker reports, for its implementations: each tells the delegate, if it lives.
    void reportFinished(const ImagePickerInfo& info);
    void reportFinishedPickingImage(const Image& image, const QRLValue& editingInfo);
    void reportCancelled();
    void reportWillShow(ViewController& screen, bool animated);

  private:
    long sourceType_ = UIImagePickerControllerSourceTypePhotoLibrary;
    bool allowsEditing_ = false;
    std::vector<std::string> mediaTypes_{kUTTypeImage};
    long cameraDevice_ = UIImagePickerControllerCameraDeviceRear;
    long cameraCaptureMode_ = UIImagePickerControllerCameraCaptureModePhoto;
    double videoMaximumDuration_ = kDefaultVideoMaximumDuration;
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
};

/// The process's image-picker service.
class ImagePickerService {
  public:
    virtual ~ImagePickerService() = default;

    virtual bool isSourceTypeAvailable(long sourceType) const = 0;
    virtual std::vector<std::string> availableMediaTypesForSourceType(long sourceType) const = 0;
    virtual std::optional<int> cameraAuthorizationStatus() const = 0;
    /// A picker whose screens serve `sourceType` (a camera screen or the library's).
    virtual std::shared_ptr<ImagePickerController> makePicker(long sourceType) = 0;

    /// The slot of the process's service (no default: empty means no picker).
    static ServiceSlot<ImagePickerService>& slot();
    static std::shared_ptr<ImagePickerService> shared() { return slot().get(); }
};

}  // namespace Platform
